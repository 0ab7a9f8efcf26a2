// The adapter's contract against LibreOffice, on real files of each format.

#include "AdapterContract.h"

#include "excel/uno/LibreOfficeServer.h"

namespace testsupport {
namespace {

// The server is created only when the returned factory is called, and the table below names this
// function without calling it, so listing the backends starts no office.
excel::ServerFactory libreOffice() {
    return [] { return excel::uno::CreateLibreOfficeApplication(); };
}

// The .xlsx and .xls formats run a second time with Transfer::Bulk, .xlsm does not. Googletest
// needs distinct test names within a suite, so entries that share an extension still need labels
// of their own.
INSTANTIATE_TEST_SUITE_P(
    LibreOffice, AdapterContract,
    ::testing::Values(ContractBackend{"LibreOfficeXlsx", libreOffice, ".xlsx"},
                      ContractBackend{"LibreOfficeXls", libreOffice, ".xls"},
                      ContractBackend{"LibreOfficeXlsm", libreOffice, ".xlsm"},
                      ContractBackend{"LibreOfficeXlsxBulk", libreOffice, ".xlsx", excel::Transfer::Bulk},
                      ContractBackend{"LibreOfficeXlsBulk", libreOffice, ".xls", excel::Transfer::Bulk}),
    ContractBackendName);

}  // namespace
}  // namespace testsupport
