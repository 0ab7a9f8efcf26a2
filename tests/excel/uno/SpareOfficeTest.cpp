// The spare office that waits for the next Connect: taken when it is alive,
// a new office for every run, replaced when it died while it waited, and
// ended with its registration, also while it is still starting. The office
// of a finished run ends on the spare's thread.

#include "OfficeProcesses.h"

#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/ServerRegistry.h"
#include "excel/uno/LibreOfficeServer.h"
#include "excel/uno/SpareOffice.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using excel::TExcel;
using excel::Variant;

// The process id of the spare once it waits; 0 when none came within a minute.
int WaitForSpare(excel::uno::SpareOffice& spare) {
    for (int i = 0; i < 600; ++i) {
        if (const int pid = spare.SpareProcessId()) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

std::int32_t OpenWorkbooks(TExcel& excel) {
    return excel::ObjectOf(excel.Server->get("Workbooks"), "Workbooks")->get("Count").toInt32();
}

TEST(SpareOffice, EachRunTakesAFreshOfficeThatWasStartedBeforeIt) {
    testsupport::TempDir dir;
    excel::uno::LibreOfficeRegistration registration;
    EXPECT_EQ(registration.spare().SpareProcessId(), 0) << "nothing starts before it is asked for";
    excel::PrepareServer(excel::kServerProgId);
    const int firstSpare = WaitForSpare(registration.spare());
    ASSERT_GT(firstSpare, 0);

    TExcel excel;
    ASSERT_TRUE(excel.Connect());
    EXPECT_EQ(excel::uno::OfficeProcessId(excel.Server), firstSpare);
    EXPECT_EQ(registration.spare().SpareProcessId(), 0) << "taken, not shared";
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant("первый запуск"));
    ASSERT_TRUE(excel.SaveBookAs(dir.file("первый.xlsx")));
    ASSERT_TRUE(excel.Disconnect());
    EXPECT_TRUE(testsupport::WaitUntilEnded(firstSpare, std::chrono::seconds(10)));

    excel::PrepareServer(excel::kServerProgId);
    const int secondSpare = WaitForSpare(registration.spare());
    ASSERT_GT(secondSpare, 0);
    EXPECT_NE(secondSpare, firstSpare);
    ASSERT_TRUE(excel.Connect());
    EXPECT_EQ(excel::uno::OfficeProcessId(excel.Server), secondSpare);
    EXPECT_EQ(OpenWorkbooks(excel), 0) << "nothing of the earlier run";
    ASSERT_TRUE(excel.Disconnect());

    // Without a spare, Connect starts an office as it always did.
    ASSERT_TRUE(excel.Connect());
    EXPECT_GT(excel::uno::OfficeProcessId(excel.Server), 0);
    ASSERT_TRUE(excel.Disconnect());
}

TEST(SpareOffice, ASpareThatDiedWhileItWaitedIsReplaced) {
    excel::uno::LibreOfficeRegistration registration;
    excel::PrepareServer(excel::kServerProgId);
    const int spare = WaitForSpare(registration.spare());
    ASSERT_GT(spare, 0);
    ASSERT_EQ(::kill(spare, SIGKILL), 0);
    ASSERT_TRUE(testsupport::WaitUntilEnded(spare, std::chrono::seconds(10)));

    TExcel excel;
    ASSERT_TRUE(excel.Connect());
    const int office = excel::uno::OfficeProcessId(excel.Server);
    EXPECT_GT(office, 0);
    EXPECT_NE(office, spare);
    ASSERT_TRUE(excel.NewBook());
    excel.SetCell(Variant("A"), 1, Variant(7.0));
    EXPECT_EQ(excel.GetCell(Variant("A"), 1), Variant(7.0));
    // The dead spare's private directory went with it.
    EXPECT_EQ(testsupport::OfficeDirectoriesOf(::getpid()).size(), 1u);
    ASSERT_TRUE(excel.Disconnect());
}

// The office of a run ends on the spare's thread: the run does not wait
// for it to quit. An office that hangs in its quit holds up nobody and is
// killed once the quit's bound has passed, its private directory removed.
TEST(SpareOffice, ARunDoesNotWaitForItsOfficeToQuit) {
    excel::uno::OfficeOptions options;
    options.quitTimeout = std::chrono::seconds(4);
    options.callTimeout = std::chrono::seconds(8);
    excel::uno::LibreOfficeRegistration registration(options);
    excel::PrepareServer(excel::kServerProgId);
    const int office = WaitForSpare(registration.spare());
    ASSERT_GT(office, 0);

    TExcel excel;
    ASSERT_TRUE(excel.Connect());
    ASSERT_EQ(excel::uno::OfficeProcessId(excel.Server), office);
    ASSERT_EQ(::kill(office, SIGSTOP), 0);  // it can no longer quit
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(excel.Disconnect());
    EXPECT_LT(std::chrono::steady_clock::now() - start, options.quitTimeout / 2);

    EXPECT_TRUE(testsupport::WaitUntilEnded(office, std::chrono::seconds(30)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!testsupport::OfficeDirectoriesOf(::getpid()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testsupport::OfficeDirectoriesOf(::getpid()), std::vector<std::filesystem::path>{});
}

// The program's temporary directory for one test.
class TemporaryDirectoryScope {
public:
    explicit TemporaryDirectoryScope(const std::filesystem::path& directory) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", directory.c_str(), 1);
    }
    ~TemporaryDirectoryScope() {
        if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    TemporaryDirectoryScope(const TemporaryDirectoryScope&) = delete;
    TemporaryDirectoryScope& operator=(const TemporaryDirectoryScope&) = delete;

private:
    std::optional<std::string> old_;
};

// The files of a spare's warm-up, in the temporary folder.
std::vector<std::string> WarmUpFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("planogram-warm-", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST(SpareOffice, EndsWithItsRegistrationEvenWhileStarting) {
    // The spare's warm-up writes its workbooks here; none may stay.
    testsupport::TempDir temporary;
    const TemporaryDirectoryScope scope(temporary.path());
    for (const bool waitForIt : {false, true}) {
        SCOPED_TRACE(waitForIt ? "waiting" : "still starting");
        {
            excel::uno::LibreOfficeRegistration registration;
            excel::PrepareServer(excel::kServerProgId);
            if (waitForIt) {
                ASSERT_GT(WaitForSpare(registration.spare()), 0);
            }
        }
        EXPECT_EQ(testsupport::OfficesOf(::getpid()), std::vector<pid_t>{});
        EXPECT_EQ(testsupport::OfficeDirectoriesOf(::getpid()), std::vector<std::filesystem::path>{});
        EXPECT_EQ(WarmUpFiles(temporary.path()), std::vector<std::string>{});
        // Unregistered with it: nothing serves the ProgID any more.
        EXPECT_THROW(excel::CreateOleObject(excel::kServerProgId), excel::DispatchError);
    }
}

// The socket of the pipe that the office accepts on, named on its command line.
std::string AcceptPipeOf(pid_t office) {
    std::ifstream in("/proc/" + std::to_string(office) + "/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string marker = "--accept=pipe,name=";
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t end = line.find(';', at);
    return "/tmp/OSL_PIPE_" + std::to_string(::geteuid()) + "_" +
           line.substr(at + marker.size(), end - at - marker.size());
}

// An office's temporary folder ("lu….tmp") in the directory or in a private
// office directory in it.
bool HasTemporaryFiles(const std::filesystem::path& directory) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("lu", 0) == 0 && entry.path().extension() == ".tmp") return true;
    }
    return false;
}

// The window closed within moments of its start or of a run ends the spare
// wherever its start is: its pipes' sockets in /tmp and its temporary files
// (an "lu….tmp" folder in the temporary directory) go with it.
TEST(SpareOffice, AnOfficeEndedAtAnyMomentOfItsStartLeavesNothingBehind) {
    enum class Moment { Started, FirstSocket, TemporaryFiles, Waiting };
    const std::pair<const char*, Moment> moments[] = {
        {"just started", Moment::Started},
        {"its first socket made", Moment::FirstSocket},
        {"its temporary files made", Moment::TemporaryFiles},
        {"waiting for a run", Moment::Waiting},
    };
    testsupport::TempDir temporary;
    const TemporaryDirectoryScope scope(temporary.path());
    for (const auto& [what, moment] : moments) {
        SCOPED_TRACE(what);
        std::vector<std::string> sockets;
        {
            excel::uno::LibreOfficeRegistration registration;
            excel::PrepareServer(excel::kServerProgId);
            pid_t office = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (office == 0 && std::chrono::steady_clock::now() < deadline) {
                const auto offices = testsupport::OfficesOf(::getpid());
                if (!offices.empty()) office = offices[0];
                else std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_GT(office, 0);
            const std::string accept = AcceptPipeOf(office);
            ASSERT_FALSE(accept.empty());
            sockets.push_back(accept);
            if (moment == Moment::FirstSocket) {
                while (testsupport::SocketsOf(office).empty() && !testsupport::HasEnded(office) &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (moment == Moment::TemporaryFiles) {
                while (!HasTemporaryFiles(temporary.path()) && !testsupport::HasEnded(office) &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (moment == Moment::Waiting) {
                ASSERT_GT(WaitForSpare(registration.spare()), 0);
            }
            for (const std::string& socket : testsupport::SocketsOf(office)) sockets.push_back(socket);
        }
        EXPECT_EQ(testsupport::OfficesOf(::getpid()), std::vector<pid_t>{});
        EXPECT_EQ(testsupport::Existing(sockets), std::vector<std::string>{});
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

}  // namespace
