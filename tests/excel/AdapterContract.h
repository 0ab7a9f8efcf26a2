#pragma once

// The adapter's contract, written against TExcel alone so that every server
// backend runs the same suite on its own workbooks.

#include "excel/ExcelCom.h"
#include "excel/ServerRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace testsupport {

struct ContractBackend {
    std::string name;
    std::function<excel::ServerFactory()> makeFactory;
    // The extension of workbooks this backend writes (".xlsx", ...).
    std::string extension = ".xlsx";
    // Every effect holds cell by cell and in bulk alike.
    excel::Transfer transfer = excel::Transfer::PerCell;
};

inline void PrintTo(const ContractBackend& backend, std::ostream* out) { *out << backend.name; }

class AdapterContract : public ::testing::TestWithParam<ContractBackend> {};

inline std::string ContractBackendName(const ::testing::TestParamInfo<ContractBackend>& info) {
    return info.param.name;
}

}  // namespace testsupport
