#pragma once

// The connection to one private office: its process, the UNO bridge to it,
// the workbooks it holds in the order they became active, and the watchdog
// that ends an office which stops answering.

#include "LibreOfficeServer.h"
#include "OfficeProcess.h"
#include "UnoConvert.h"

#include "excel/Dispatch.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace excel::uno {

namespace css = ::com::sun::star;
using css::uno::Reference;

// One workbook the office holds.
struct Book {
    Reference<css::lang::XComponent> component;
    Reference<css::sheet::XSpreadsheetDocument> document;
    std::string path;                     // absolute UTF-8 path; empty while it was never saved
    std::optional<rtl::OUString> filter;  // the filter of the last save; empty: the loaded one
    bool closed = false;
    // Opened as an input: it holds no lock and is never saved in place.
    bool readOnly = false;
    // Excel's compatibility check before an .xls save; the office has none
    // that could ask, the setting is only kept.
    bool checkCompatibility = true;
    // Made by Workbooks.Add, and every cell written since leaves its row at
    // the standard height (CellValues.cpp): the office's adjustment of the
    // rows a bulk write fills would change nothing.
    bool standardRowHeights = false;
    // The office's adjustment of row heights is off while that holds, from
    // the first bulk write on (CellValues.cpp).
    bool heightAdjustmentPaused = false;

    // Looked up on first use.
    Reference<css::sheet::XSpreadsheet> activeSheet;
    // The cells of the active sheet that carry a comment. Nothing the
    // program does adds, moves or removes a comment, so they are asked for
    // once, at the first bulk write; a new workbook has none.
    std::optional<css::uno::Sequence<css::table::CellRangeAddress>> commentedCells;
    Reference<css::util::XNumberFormats> formats;
    std::map<sal_Int32, sal_Int16> formatTypes;  // number format key -> css::util::NumberFormat
    std::optional<double> dateOffset;            // Excel's serial minus the office's

    // Fills put but not yet sent to the office (CellColors.h): cells of one
    // sheet, (row, column) -> the office's 0xRRGGBB.
    Reference<css::sheet::XSpreadsheet> colorSheet;
    std::map<std::pair<sal_Int32, sal_Int32>, sal_Int32> keptColors;
};

// Ends the office when one call takes longer than its bound: the blocked
// call then returns with a disposed bridge.
class CallWatchdog {
public:
    explicit CallWatchdog(OfficeProcess& process);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    void arm(std::chrono::milliseconds bound);
    void disarm();
    bool fired() const;

private:
    void watch();

    OfficeProcess& process_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool fired_ = false;
    bool stop_ = false;
    std::thread thread_;
};

class OfficeSession {
public:
    // Starts the office and connects to it. Throws DispatchError.
    static std::shared_ptr<OfficeSession> Start(const OfficeOptions& options);
    // The same in two steps, so that another thread can end a start that is
    // under way (Abort): Create starts nothing, Connect starts and connects.
    static std::shared_ptr<OfficeSession> Create(const OfficeOptions& options);
    void Connect() { connect(); }
    // Kills the office at once and makes a start under way fail. Safe from
    // any thread.
    void Abort() {
        aborted_ = true;
        process_.kill();
    }
    // Whether the office is alive and answers one call within the bound; an
    // office that does not is ended.
    bool Answers(std::chrono::milliseconds bound);
    // Closes the workbooks, asks the office to quit, kills it when it does
    // not, reaps it and removes its private directory.
    ~OfficeSession();
    OfficeSession(const OfficeSession&) = delete;
    OfficeSession& operator=(const OfficeSession&) = delete;

    // Runs one member call: bounded by the call timeout, and every failure
    // of the office comes out as a DispatchError.
    // The context names the call in messages ("Workbook.SaveAs").
    template <class Body>
    auto guard(const std::string& context, Body&& body) -> decltype(body());

    const Reference<css::frame::XDesktop2>& desktop() const { return desktop_; }
    const OfficeOptions& options() const { return options_; }

    // Workbooks in the order they were opened or added; the last is active.
    const std::vector<std::shared_ptr<Book>>& books() const { return books_; }
    std::shared_ptr<Book> activeBook() const;
    // By value: the argument may be an element of books() itself.
    void activate(std::shared_ptr<Book> book);  // adds it, or moves it to the end
    void forget(std::shared_ptr<Book> book);    // after it was closed
    // A workbook now open under this name (after SaveAs too).
    void noteWorkbook(const std::string& path) { process_.noteWorkbook(path); }

    bool displayAlerts = true;
    bool visible = false;
    // Calls into the office made for the fills of cells (CellColors.cpp).
    std::size_t colorCalls = 0;

    int processId() { return static_cast<int>(process_.pid()); }

private:
    explicit OfficeSession(const OfficeOptions& options);
    void connect();
    void shutDown();
    void noteEnd();
    void ensureAlive(const std::string& context);
    // Throws ServerGoneError when the office has ended, else DispatchError.
    [[noreturn]] void fail(const std::string& context, const std::string& message);
    // A call came back from a disposed bridge: when the bridge itself is
    // gone, so is the office for this program, and it is ended.
    void noteDisposed();

    class CallScope {
    public:
        explicit CallScope(OfficeSession& session);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        OfficeSession& session_;
    };

    OfficeOptions options_;
    OfficeProcess process_;
    CallWatchdog watchdog_;
    int callDepth_ = 0;
    std::atomic<bool> aborted_{false};
    std::optional<std::string> ended_;  // why the office is gone, once it is

    Reference<css::uno::XComponentContext> remoteContext_;
    Reference<css::frame::XDesktop2> desktop_;
    std::vector<std::shared_ptr<Book>> books_;
};

template <class Body>
auto OfficeSession::guard(const std::string& context, Body&& body) -> decltype(body()) {
    ensureAlive(context);
    CallScope scope(*this);
    try {
        return body();
    } catch (const ServerGoneError&) {
        throw;  // of a nested call, named there
    } catch (const DispatchError& error) {
        fail(context, error.what());
    } catch (const css::lang::DisposedException& error) {
        noteDisposed();
        fail(context, ToUtf8(error.Message));
    } catch (const css::uno::Exception& error) {
        fail(context, ToUtf8(error.Message));
    } catch (const std::exception& error) {  // a refused argument (VariantError), ...
        fail(context, error.what());
    }
}

}  // namespace excel::uno
