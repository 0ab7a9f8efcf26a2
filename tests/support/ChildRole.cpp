/*
 * Keeps a table of role names and functions: ChildRole constructors fill it, and
 * RunChildRoleIfAsked runs the role the environment names.
 */
#include "ChildRole.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace testsupport {
namespace {

// Built on first use, so a static ChildRole in another source file can register whatever the order
// of static initialisation.
std::map<std::string, std::function<int()>>& roles() {
    static std::map<std::string, std::function<int()>> registered;
    return registered;
}

}  // namespace

ChildRole::ChildRole(std::string name, std::function<int()> body) { roles()[std::move(name)] = std::move(body); }

int RunChildRoleIfAsked() {
    const char* asked = std::getenv(kChildRoleVariable);
    if (asked == nullptr || *asked == '\0') return -1;
    const auto role = roles().find(asked);
    if (role == roles().end()) {
        std::fprintf(stderr, "no child role named %s\n", asked);
        return 125;
    }
    return role->second();
}

}  // namespace testsupport
