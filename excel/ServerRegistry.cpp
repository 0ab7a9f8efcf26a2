#include "ServerRegistry.h"

#include <map>

namespace excel {

namespace {
std::map<std::string, ServerFactory>& factories() {
    static std::map<std::string, ServerFactory> registry;
    return registry;
}
}  // namespace

void RegisterServer(const std::string& progId, ServerFactory factory) {
    factories()[progId] = std::move(factory);
}

void UnregisterServer(const std::string& progId) { factories().erase(progId); }

DispatchPtr CreateOleObject(const std::string& progId) {
    const auto found = factories().find(progId);
    if (found == factories().end() || !found->second)
        throw DispatchError("Invalid class string: \"" + progId + "\"");
    DispatchPtr object = found->second();
    if (!object) throw DispatchError("\"" + progId + "\" could not be created");
    return object;
}

}  // namespace excel
