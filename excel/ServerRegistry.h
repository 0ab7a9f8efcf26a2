#pragma once

// Creation of automation objects by ProgID. Each backend registers the
// application objects it can create; the program asks for "Excel.Application"
// and gets whichever server this platform has.

#include "Dispatch.h"

#include <functional>
#include <string>

namespace excel {

using ServerFactory = std::function<DispatchPtr()>;
// Has a server ready, in the background, for the next object of the factory.
using ServerPreparer = std::function<void()>;

// Registers (or replaces) the factory for a ProgID, and what prepares it
// where the backend can.
void RegisterServer(const std::string& progId, ServerFactory factory, ServerPreparer prepare = {});
void UnregisterServer(const std::string& progId);

// Asks the backend of the ProgID to have a server ready for the next
// CreateOleObject; does nothing where it has no way to.
void PrepareServer(const std::string& progId);

// A new application object; throws DispatchError when no backend serves the
// ProgID or the backend fails to start its server.
DispatchPtr CreateOleObject(const std::string& progId);

}  // namespace excel
