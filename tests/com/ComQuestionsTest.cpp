// Excel as it really behaves: a question asked in a window nobody sees holds
// the call forever. The test server asks as Excel does (a password, links, a
// read-only recommendation) and can hold any member; every such server runs
// in a process of its own (the single-use class, as Excel's), so that the
// bound may end it without touching a server that other tests use.

#include "server/TestServerIds.h"

#include "support/InMemoryServer.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/RunFrame.h"
#include "excel/com/ComApartment.h"
#include "excel/com/ComServers.h"
#include "excel/com/ServerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <latch>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using excel::Variant;
using testsupport::FakeSheet;
using testsupport::InMemoryState;

bool HasLine(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

bool AnyLineHas(const std::vector<std::string>& log, const std::string& text) {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CallBoundScope {
public:
    explicit CallBoundScope(std::chrono::milliseconds bound) : previous_(excel::com::CallBound()) {
        excel::com::SetCallBound(bound);
    }
    ~CallBoundScope() { excel::com::SetCallBound(previous_); }
    CallBoundScope(const CallBoundScope&) = delete;
    CallBoundScope& operator=(const CallBoundScope&) = delete;

private:
    std::chrono::milliseconds previous_;
};

// Waits for a process to end; true when it did within the time.
bool Ends(DWORD processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process) return true;  // already gone
    const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// One activation of the single-use class at a time in the whole prefix.
// Wine gives a new registration of the class to whichever client asks
// first, and the client that started the server asks only a second after
// starting it: two activations at once (test programs run side by side)
// let one take the other's server, and the other then waits half a minute
// for a registration that never comes, or sees "its" server end and gives
// up at once; both end in E_NOINTERFACE.
class ActivationTurn {
public:
    ActivationTurn() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\Planogram.TestSpreadsheet.Single.Activation")) {
        if (!mutex_) throw std::runtime_error("CreateMutexW failed: " + std::to_string(GetLastError()));
        // Abandoned: a test program ended in its turn, which is now this one's.
        const DWORD waited = WaitForSingleObject(mutex_, 60000);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(mutex_);
            throw std::runtime_error("no turn to create the single-use test server within 60 s");
        }
    }
    ~ActivationTurn() {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    ActivationTurn(const ActivationTurn&) = delete;
    ActivationTurn& operator=(const ActivationTurn&) = delete;

private:
    HANDLE mutex_;
};

// An Excel of its own for each run, the process that serves it, and how
// long its creation took (the turn included).
struct OwnServer {
    std::optional<DWORD> processId;
    std::chrono::steady_clock::duration creation{};
    excel::ServerFactory factory() {
        return [this] {
            const auto start = std::chrono::steady_clock::now();
            excel::DispatchPtr server = [] {
                const ActivationTurn turn;
                return excel::com::CreateExcelObject(comtest::kSingleServerProgId);
            }();
            creation = std::chrono::steady_clock::now() - start;
            processId = static_cast<DWORD>(server->get("ProcessId", {}).toInt32());
            return server;
        };
    }
};

class ComQuestionsTest : public ::testing::Test {
protected:
    // Far below the program's two minutes, far above what any call here takes.
    const CallBoundScope bound{std::chrono::milliseconds(8000)};
    testsupport::TempDir dir;
    testsupport::RecordingHost host;
    OwnServer server;
    excel::TExcel excel{server.factory()};
    excel::RunFrame frame{excel, host};

    std::string book(const std::string& name, const std::set<std::string>& traits) {
        const std::string path = dir.file(name);
        FakeSheet sheet;
        sheet.values[{1, 1}] = Variant("было");
        sheet.traits = traits;
        InMemoryState::writeBookFile(excel::Utf8Path(path), sheet);
        return path;
    }

    // The result is the input itself, opened for writing or (as an input
    // saved under another name) read-only; the run writes A1.
    excel::OperationRun run(const std::string& input, bool readOnly, const std::string& result) {
        excel::OperationRun r;
        r.startLine = "Run operation";
        r.resultName = result;
        r.activation = excel::ResultActivation::OpenBook;
        r.activationPath = input;
        r.activationReadOnly = readOnly;
        r.save = readOnly ? excel::ResultSave::SaveBookAs : excel::ResultSave::SaveBook;
        excel::SetOpenFileTexts(r, input);
        r.fillResult = [this] { excel.SetCell(Variant("A"), 1, Variant("стало")); };
        return r;
    }
};

// Each question Excel would ask is answered by the arguments of Open: a
// protected workbook is refused at once (the run's "cannot open" report),
// one with links or a read-only recommendation opens; no run waits for the
// bound. Without the arguments each case holds its Open until the bound
// ends the server, and the run ends with the failure report instead.
TEST_F(ComQuestionsTest, EveryQuestionOfOpenIsAnsweredBeforeItIsAsked) {
    const struct Case {
        const char* name;
        std::set<std::string> traits;  // none: a password to open
        bool readOnly;
        bool opens;
    } cases[] = {
        {"password to open, result", {}, false, false},
        {"password to open, input", {}, true, false},
        {"password to write, result", {testsupport::kTraitWritePassword}, false, false},
        {"password to write, input", {testsupport::kTraitWritePassword}, true, true},
        {"links, result", {testsupport::kTraitLinks}, false, true},
        {"links, input", {testsupport::kTraitLinks}, true, true},
        {"read-only recommended, result", {testsupport::kTraitReadOnlyRecommended}, false, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = {};
        const std::string name = "Книга " + std::to_string(++index) + ".xlsx";
        std::string input = dir.file(name);
        if (c.traits.empty()) InMemoryState::writeLockedBookFile(excel::Utf8Path(input));
        else input = book(name, c.traits);
        const std::string result = c.readOnly ? dir.file("Итог " + std::to_string(index) + ".xlsx") : input;

        const auto start = std::chrono::steady_clock::now();
        frame.Run(run(input, c.readOnly, result));
        // The wait for a turn to create the server is no call of the run's.
        const auto took = std::chrono::steady_clock::now() - start - server.creation;

        EXPECT_LT(took, std::chrono::milliseconds(6000)) << "a question held the call";
        EXPECT_TRUE(host.linesStarting("ERROR!!!").empty()) << host.log.back();
        if (c.opens) {
            EXPECT_TRUE(HasLine(host.log, "    Save file as " + testsupport::InQuotes(result)));
            EXPECT_EQ(InMemoryState::readBookFile(excel::Utf8Path(result))->value(1, 1), Variant("стало"));
        } else {
            EXPECT_TRUE(HasLine(host.log, "    File not open"));
            EXPECT_FALSE(AnyLineHas(host.log, "Save file as"));
            // The server's reason follows (each of these asks a password),
            // never the password that every Open passes.
            const auto failed = std::find(host.log.begin(), host.log.end(), "    File not open");
            const std::string next = failed != host.log.end() && failed + 1 != host.log.end() ? *(failed + 1) : "";
            const std::string prefix = "    Reason: ";
            EXPECT_EQ(next.rfind(prefix, 0), 0u) << next;
            EXPECT_TRUE(Has(next, "password")) << next;
            EXPECT_FALSE(Has(next, excel::kNoPassword)) << next;
        }
        EXPECT_EQ(host.log.back(), "  Close programm \"MS Excel\"");
    }
}

// A call that Excel holds (a dialog nobody sees) ends the server's process
// once the bound has passed: the run ends with the failure report, which
// names the reason, nothing is saved, and no server process is left.
TEST_F(ComQuestionsTest, AHeldCallEndsTheServerProcessAndTheRun) {
    const CallBoundScope shortBound(std::chrono::milliseconds(2000));
    const std::string input = book("Витрина.xlsx", {});
    excel::OperationRun r = run(input, false, input);
    r.fillResult = [this] {
        excel.SetCell(Variant("A"), 1, Variant("стало"));
        excel.Server->call("HangOn", {Variant("Save")});
    };
    const auto start = std::chrono::steady_clock::now();
    frame.Run(r);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_GE(took, std::chrono::milliseconds(2000));
    EXPECT_LT(took, std::chrono::milliseconds(15000));
    const auto errors = host.linesStarting("ERROR!!!  ");
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(host.log);
    EXPECT_TRUE(Has(errors[0], "Excel did not answer \"Save\" within 2 s")) << errors[0];
    EXPECT_TRUE(Has(errors[0], "was ended")) << errors[0];
    EXPECT_EQ(host.log.back(), "Close programm \"MS Excel\"");
    EXPECT_FALSE(AnyLineHas(host.log, "Save file as"));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].type, excel::DialogType::Error);
    EXPECT_EQ(InMemoryState::readBookFile(excel::Utf8Path(input))->value(1, 1), Variant("было"));
    ASSERT_TRUE(server.processId);
    EXPECT_TRUE(Ends(*server.processId));
    EXPECT_FALSE(excel.Server);
}

// A protected sheet refuses the write: the run ends with the failure
// report naming the cell, and the workbook is not saved.
TEST_F(ComQuestionsTest, AWriteThatAProtectedSheetRefusesEndsTheRunUnsaved) {
    const std::string input = book("Защищена.xlsx", {testsupport::kTraitProtectedSheet});
    frame.Run(run(input, false, input));
    const auto errors = host.linesStarting("ERROR!!!  ");
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(host.log);
    EXPECT_TRUE(Has(errors[0], "cell A1 could not be written")) << errors[0];
    EXPECT_TRUE(Has(errors[0], "protected sheet")) << errors[0];
    EXPECT_FALSE(AnyLineHas(host.log, "Save file as"));
    EXPECT_EQ(InMemoryState::readBookFile(excel::Utf8Path(input))->value(1, 1), Variant("было"));
}

// Test programs that run side by side create their servers at the same
// time: each still gets a process of its own.
TEST(ComSingleUseClassTest, ActivationsAtOnceEachGetAServerOfTheirOwn) {
    constexpr int kClients = 4;
    struct Outcome {
        std::optional<DWORD> processId;
        std::string error;
    } outcomes[kClients];
    // Every server is held until all clients have theirs, so that each
    // process id names one live server.
    std::latch served(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([i, &served, &outcome = outcomes[i]] {
            // Staggered: a later client asks while an earlier one's server
            // has just registered and that server's own client has not yet
            // looked for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300 * i));
            const excel::com::ComApartment apartment;
            excel::DispatchPtr server;
            try {
                OwnServer own;
                server = own.factory()();
                outcome.processId = own.processId;
            } catch (const std::exception& failure) {
                outcome.error = failure.what();
            }
            served.arrive_and_wait();
        });
    for (auto& client : clients) client.join();

    std::set<DWORD> processes;
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        EXPECT_EQ(outcomes[i].error, "");
        if (outcomes[i].processId) processes.insert(*outcomes[i].processId);
    }
    EXPECT_EQ(processes.size(), static_cast<std::size_t>(kClients));
}

}  // namespace
