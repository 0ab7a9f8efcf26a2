/*
 * Runs the AdapterContract suite against the in-memory server, once plainly and once with
 * Transfer::Bulk; each call of inMemory builds a factory over a fresh state.
 */
#include "AdapterContract.h"

#include "support/InMemoryServer.h"

namespace testsupport {

namespace {

excel::ServerFactory inMemory() { return InMemoryServerFactory(std::make_shared<InMemoryState>()); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(InMemory, AdapterContract,
                         ::testing::Values(ContractBackend{"InMemory", inMemory, ".xlsx"},
                                           ContractBackend{"InMemoryBulk", inMemory, ".xlsx", excel::Transfer::Bulk}),
                         ContractBackendName);

}  // namespace testsupport
