#pragma once

// A spreadsheet server in memory, for tests only: it answers the member
// paths that TExcel uses, cell by cell and in bulk (ActiveSheet, UsedRange,
// Range of two cells, Rows.Count and Columns.Count, Value as a
// two-dimensional array), keeps its workbooks in memory and saves them as
// small text files, records every call it receives and fails any member on
// demand.

#include "excel/Dispatch.h"
#include "excel/ServerRegistry.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// What a workbook file may carry beyond its cells, which a server meets
// when it opens the file. This server itself heeds only the protected
// sheet (its cells refuse writes); the COM test server asks about the
// others as Excel would.
inline constexpr const char* kTraitProtectedSheet = "protected-sheet";
inline constexpr const char* kTraitLinks = "links";  // to other workbooks
inline constexpr const char* kTraitWritePassword = "write-password";
inline constexpr const char* kTraitReadOnlyRecommended = "read-only-recommended";

struct FakeSheet {
    std::map<std::pair<int, int>, excel::Variant> values;  // (row, column), 1-based
    std::map<std::pair<int, int>, std::int32_t> colors;    // Excel colour form
    std::set<std::string> traits;                          // kTrait...

    excel::Variant value(int row, int column) const;
    std::optional<std::int32_t> color(int row, int column) const;
    int lastRow() const;  // 1 for an empty sheet, as Excel's last cell is A1
};

struct FakeBook {
    std::string path;  // empty for a new workbook that was never saved
    FakeSheet sheet;
    bool open = true;
    std::optional<std::int32_t> fileFormat;  // as the last SaveAs gave it
    bool checkCompatibility = true;
};

// Everything the fake servers of one test share; it outlives the
// application objects, so a test can look at it after Disconnect.
class InMemoryState {
public:
    // Makes every call of "<Object>.<Member>" fail (objects: Application,
    // Workbooks, Workbook, Worksheet, Range, Interior), `times` times or for good.
    void failOn(const std::string& objectMember, int times = -1);
    void failEverything(bool on = true) { failEverything_ = on; }
    void failCreation(bool on = true) { failCreation_ = on; }

    bool shouldFail(const std::string& objectMember);
    // The server ends at the first call of "<Object>.<Member>": that call and
    // every later one fail as calls on a server that has gone do.
    void endOn(const std::string& objectMember) { endOn_ = objectMember; }
    bool hasEnded(const std::string& objectMember);

    const std::vector<std::string>& calls() const { return calls_; }
    void record(std::string call) { calls_.push_back(std::move(call)); }
    void clearCalls() { calls_.clear(); }
    // Calls whose text starts with the given prefix.
    int countCalls(const std::string& prefix) const;

    // Books in the order they were opened or added; closed ones removed.
    std::vector<std::shared_ptr<FakeBook>> books;
    std::shared_ptr<FakeBook> activeBook() const;

    bool displayAlerts = true;
    bool visible = false;
    int applicationsCreated = 0;
    int applicationsAlive = 0;
    bool creationFails() const { return failCreation_; }

    // Files as this server writes and reads them.
    static void writeBookFile(const std::filesystem::path& path, const FakeSheet& sheet);
    // A workbook file that opens only with a password, which Open never has.
    static void writeLockedBookFile(const std::filesystem::path& path);
    static std::optional<FakeSheet> readBookFile(const std::filesystem::path& path);
    // A file that writeLockedBookFile made.
    static bool isLockedBookFile(const std::filesystem::path& path);

private:
    std::map<std::string, int> failures_;
    bool failEverything_ = false;
    bool failCreation_ = false;
    std::string endOn_;
    bool ended_ = false;
    std::vector<std::string> calls_;
};

// A factory for TExcel: each call creates a new application object that
// works on the shared state.
excel::ServerFactory InMemoryServerFactory(std::shared_ptr<InMemoryState> state);

std::string DescribeArgs(const excel::Args& args);

}  // namespace testsupport
