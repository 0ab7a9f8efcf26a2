/*
 * Makes a randomly named directory for a test and deletes it with the object.
 */
#include "TempDir.h"

#include "excel/Paths.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("planogram-test-" + std::to_string(random()));
        std::error_code ec;
        // False also when the directory already exists, so a name in use leads to another draw and
        // is never shared.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return excel::PathUtf8(path_ / excel::Utf8Path(name)); }

}  // namespace testsupport
