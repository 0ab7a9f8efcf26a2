// The adapter's contract through the COM backend, against the test
// spreadsheet server in a process of its own.

#include "server/TestServerIds.h"

#include "excel/com/ComServers.h"

#include "../excel/AdapterContract.h"

namespace testsupport {

INSTANTIATE_TEST_SUITE_P(
    Com, AdapterContract,
    ::testing::Values(ContractBackend{
        "Com",
        [] { return excel::ServerFactory([] { return excel::com::CreateExcelObject(comtest::kTestServerProgId); }); },
        ".xlsx"}),
    ContractBackendName);

}  // namespace testsupport
