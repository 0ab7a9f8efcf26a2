#pragma once

// The check that an input named in the window is there before a run starts:
// the run frame's first step, and the readers' report of a file that is
// missing.

#include "Reporter.h"

#include <string>

namespace excel {

struct PathCheck {
    std::string path;
    bool isDirectory = false;
};

// True when the path is missing (the caller then stops); logs the path that
// exists, reports the one that is missing.
bool CheckPath(Reporter& reporter, const std::string& path, bool isDirectory);

// CheckPath's report of a file that is missing.
void ReportMissingFile(Reporter& reporter, const std::string& path);

}  // namespace excel
