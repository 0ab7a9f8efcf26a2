/*
 * Keeps one map from ProgID to a factory and an optional preparer, which registration fills and
 * the create and prepare calls look up.
 */
#include "ServerRegistry.h"

#include <map>

namespace excel {

namespace {

struct Server {
    ServerFactory create;
    ServerPreparer prepare;
};

// Built on the first call, so a registration made from another file's static initializer already
// finds the map.
std::map<std::string, Server>& servers() {
    static std::map<std::string, Server> registry;
    return registry;
}

}  // namespace

void RegisterServer(const std::string& progId, ServerFactory factory, ServerPreparer prepare) {
    // Replaces both functions together: registering again without a preparer drops the earlier
    // one.
    servers()[progId] = {std::move(factory), std::move(prepare)};
}

void UnregisterServer(const std::string& progId) { servers().erase(progId); }

void PrepareServer(const std::string& progId) {
    const auto found = servers().find(progId);
    if (found != servers().end() && found->second.prepare) found->second.prepare();
}

DispatchPtr CreateOleObject(const std::string& progId) {
    const auto found = servers().find(progId);
    if (found == servers().end() || !found->second.create)
        throw DispatchError("Invalid class string: \"" + progId + "\"");
    DispatchPtr object = found->second.create();
    if (!object) throw DispatchError("\"" + progId + "\" could not be created");
    return object;
}

}  // namespace excel
