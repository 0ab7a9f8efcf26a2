#include "AdapterContract.h"

#include "support/InMemoryServer.h"

namespace testsupport {

INSTANTIATE_TEST_SUITE_P(InMemory, AdapterContract,
                         ::testing::Values(ContractBackend{
                             "InMemory",
                             [] { return InMemoryServerFactory(std::make_shared<InMemoryState>()); },
                             ".xlsx"}),
                         ContractBackendName);

}  // namespace testsupport
