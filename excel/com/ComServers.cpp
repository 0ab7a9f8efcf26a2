/*
 * Registers a factory under kServerProgId that creates the COM object on demand; the lambda owns a
 * copy of comProgId.
 */
#include "ComServers.h"

#include "excel/ExcelCom.h"
#include "excel/ServerRegistry.h"

namespace excel::com {

DispatchPtr CreateExcelObject(const std::string& progId) { return CreateComObject(progId, ServerKind::Excel); }

void RegisterComServers(const std::string& comProgId) {
    RegisterServer(kServerProgId, [comProgId] { return CreateExcelObject(comProgId); });
}

}  // namespace excel::com
