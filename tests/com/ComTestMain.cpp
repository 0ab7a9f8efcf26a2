// COM for the whole test program: the tests run on the main thread, in a
// single-threaded apartment as the program's GUI thread does.

#include "excel/com/ComApartment.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        apartment_.emplace();
        ASSERT_TRUE(apartment_->ok()) << "CoInitializeEx: " << apartment_->result();
    }
    void TearDown() override { apartment_.reset(); }

private:
    std::optional<excel::com::ComApartment> apartment_;
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace
