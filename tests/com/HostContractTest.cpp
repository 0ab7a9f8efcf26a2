// The adapter's contract through the COM backend on real workbooks: the
// test server under wine hands every member to the host, where LibreOffice
// answers it, so the contract that holds for LibreOffice natively is seen
// to hold through COM, the wire and the prefix's drive mapping, on real
// .xlsx and .xls files.

#include "server/HostApplication.h"

#include "excel/com/ComServers.h"

#include "../excel/AdapterContract.h"

namespace testsupport {
namespace {

excel::ServerFactory onHost() {
    return excel::ServerFactory([] { return excel::com::CreateExcelObject(comtest::kHostServerProgId); });
}

// Per cell on the newer format, in bulk on the old one: the native suite
// covers every format in both modes, this one the way there.
INSTANTIATE_TEST_SUITE_P(ComOnLibreOffice, AdapterContract,
                         ::testing::Values(ContractBackend{"Xlsx", onHost, ".xlsx"},
                                           ContractBackend{"XlsBulk", onHost, ".xls", excel::Transfer::Bulk}),
                         ContractBackendName);

}  // namespace
}  // namespace testsupport
