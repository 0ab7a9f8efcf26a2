#pragma once

// The application objects that Windows serves through COM.

#include "ComDispatch.h"

#include <string>

namespace excel::com {

// An application object with Excel's habits (see ServerKind::Excel).
DispatchPtr CreateExcelObject(const std::string& progId);

// Registers "Excel.Application" in the ProgID registry, so that TExcel's
// Connect starts Excel through COM: the COM class of that name, or of
// comProgId (tests name one that is not registered). Call once at program
// start.
void RegisterComServers(const std::string& comProgId = "Excel.Application");

}  // namespace excel::com
