// The apartment scope of program start, and what the backend does on a
// thread where COM is not what it expects.

#include "excel/ExcelCom.h"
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
