// The apartment scope of program start, and what the backend does on a
// thread where COM is not what it expects.

#include "excel/ExcelCom.h"
#include "excel/com/BusyServer.h"
#include "excel/com/ComApartment.h"
#include "excel/com/ComDispatch.h"
#include "excel/com/ComError.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

namespace {

// Runs the body on a thread of its own, where COM starts uninitialised.
template <typename Body>
void OnFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(ComApartment, OnAThreadInAnotherModelItNeitherInitialisesNorUninitialises) {
    OnFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            const excel::com::ComApartment apartment;
            EXPECT_FALSE(apartment.ok());
            EXPECT_EQ(apartment.result(), RPC_E_CHANGED_MODE);
        }
        // Still initialised: the scope took nothing down that it had not set up.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    });
}

TEST(ComApartment, NestedScopesBalanceTheirInitialisation) {
    OnFreshThread([] {
        {
            const excel::com::ComApartment outer;
            ASSERT_TRUE(outer.ok());
            {
                const excel::com::ComApartment inner;
                EXPECT_EQ(inner.result(), S_FALSE);
            }
            // The outer apartment is still there for objects.
            EXPECT_NO_THROW(excel::com::CreateComObject("Scripting.Dictionary"));
        }
        // And gone with the outer scope: a new initialisation is a first one.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    });
}

// The message filter is the apartment's: in force while the scope lasts,
// and the one before it back afterwards.
TEST(ComApartment, ItsMessageFilterIsInForceWhileTheScopeLasts) {
    OnFreshThread([] {
        auto current = [] {
            IMessageFilter* filter = nullptr;
            CoRegisterMessageFilter(nullptr, &filter);  // takes it out to look at it
            CoRegisterMessageFilter(filter, nullptr);   // and puts it back
            if (filter) filter->Release();
            return filter;
        };
        {
            const excel::com::ComApartment apartment;
            ASSERT_TRUE(apartment.ok());
            EXPECT_EQ(current(), excel::com::BusyServerFilter());
        }
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(current(), nullptr);
        CoUninitialize();
    });
}

// What COM does with a rejected call under the filter: retry after a pause
// (a value of 100 or more) until the bound, then give up (-1), for either
// kind of rejection.
TEST(ComApartment, TheFilterRetriesUntilTheBoundAndThenGivesUp) {
    IMessageFilter* filter = excel::com::BusyServerFilter();
    const DWORD giveUp = static_cast<DWORD>(-1);
    const DWORD retry = static_cast<DWORD>(excel::com::kBusyRetryPause.count());
    ASSERT_GE(retry, 100u);
    const struct {
        long timeoutMs;
        DWORD elapsedMs;
        DWORD answer;
    } cases[] = {
        {60000, 0, retry},           {60000, 59999, retry}, {60000, 60000, giveUp},
        {60000, 0xFFFFFFFF, giveUp}, {500, 499, retry},     {500, 500, giveUp},
    };
    for (const auto& c : cases) {
        for (DWORD type : {DWORD{SERVERCALL_RETRYLATER}, DWORD{SERVERCALL_REJECTED}}) {
            SCOPED_TRACE(std::to_string(c.timeoutMs) + " ms bound, " + std::to_string(c.elapsedMs) + " ms, type " +
                         std::to_string(type));
            excel::com::SetBusyTimeout(std::chrono::milliseconds(c.timeoutMs));
            EXPECT_EQ(filter->RetryRejectedCall(nullptr, c.elapsedMs, type), c.answer);
        }
    }
    excel::com::SetBusyTimeout(excel::com::kDefaultBusyTimeout);
    EXPECT_EQ(filter->HandleInComingCall(CALLTYPE_TOPLEVEL, nullptr, 0, nullptr), DWORD{SERVERCALL_ISHANDLED});
}

TEST(ComApartment, WithoutComOnTheThreadConnectFailsAsAResult) {
    OnFreshThread([] {
        try {
            excel::com::CreateComObject("Scripting.Dictionary");
            ADD_FAILURE() << "no exception";
        } catch (const excel::com::ComError& error) {
            EXPECT_EQ(error.hresult(), CO_E_NOTINITIALIZED);
        }
        excel::TExcel excel([] { return excel::com::CreateComObject("Scripting.Dictionary"); });
        EXPECT_FALSE(excel.Connect());
        EXPECT_TRUE(excel.Disconnect());
    });
}

}  // namespace
