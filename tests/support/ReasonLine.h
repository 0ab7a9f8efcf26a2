#pragma once

// The line that follows a failure's log line with the server's reason.

#include "excel/ExcelCom.h"

#include <gmock/gmock.h>

#include <string>

namespace testsupport {

// The reason line after a failure line of this indent: "Reason: " and a text
// that is not blank, holding `part`. Only a part known to be there is pinned:
// each office and version words its reasons in its own way. The password
// that every Open passes is never part of it.
inline ::testing::Matcher<const std::string&> ReasonLine(const std::string& indent, const std::string& part = {}) {
    const std::string prefix = indent + "Reason: ";
    const auto hasText = [size = prefix.size()](const std::string& line) {
        return line.size() > size && line[size] != ' ';
    };
    return ::testing::AllOf(::testing::StartsWith(prefix), ::testing::Truly(hasText), ::testing::HasSubstr(part),
                            ::testing::Not(::testing::HasSubstr(excel::kNoPassword)));
}

}  // namespace testsupport
