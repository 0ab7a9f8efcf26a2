#pragma once

// Creation of automation objects by ProgID. Each backend registers the
// application objects it can create; the program asks for "Excel.Application"
// and gets whichever server this platform has.

#include "Dispatch.h"

#include <functional>
#include <string>

namespace excel {

using ServerFactory = std::function<DispatchPtr()>;

// Registers (or replaces) the factory for a ProgID.
void RegisterServer(const std::string& progId, ServerFactory factory);
void UnregisterServer(const std::string& progId);

// A new application object; throws DispatchError when no backend serves the
// ProgID or the backend fails to start its server.
DispatchPtr CreateOleObject(const std::string& progId);

}  // namespace excel
