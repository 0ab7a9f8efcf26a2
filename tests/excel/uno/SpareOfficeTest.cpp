// The spare office that waits for the next Connect: taken when it is alive,
// a new office for every run, replaced when it died while it waited, and
// ended with its registration, also while it is still starting.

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
    const char* const before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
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
    if (before) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

}  // namespace
