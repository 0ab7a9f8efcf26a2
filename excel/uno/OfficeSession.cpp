#include "OfficeSession.h"

#include "CellColors.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>

#include <signal.h>

#include <algorithm>
#include <filesystem>

namespace excel::uno {

using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

// The office asks to be started again after it has set up a new profile
// (its launcher would do that); 79 is the same after a crash.
constexpr int kRestartRequested = 81;
constexpr int kCrashRestart = 79;
constexpr int kMaxStarts = 4;

std::string seconds(std::chrono::milliseconds bound) {
    return FormatNumber(static_cast<double>(bound.count()) / 1000.0) + " s";
}

// The local UNO runtime, one per program, from the installation whose
// libraries the program was linked with (any office it talks to may be
// another one). It is never torn down: bridges to offices may still refer
// to it while the program ends.
Reference<css::uno::XComponentContext> localContext() {
    const std::filesystem::path programDirectory = OfficeOptions::DefaultProgramDirectory();
    static std::mutex mutex;
    static Reference<css::uno::XComponentContext>* context = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (context) return *context;
    // The bridge writes to the office's pipe without MSG_NOSIGNAL: an office
    // that dies while a call is being sent would take the program with it
    // through SIGPIPE. The write then fails with EPIPE and the call with it.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, nullptr);
    }
    const auto rc = programDirectory / "fundamentalrc";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(rc, ec))
        throw DispatchError("LibreOffice not found: " + rc.string() + " is missing");
    // Without it the runtime finds none of the office's types, and the first
    // service it creates crashes the program instead of failing.
    rtl::Bootstrap::set("URE_BOOTSTRAP", ToOUString("vnd.sun.star.pathname:" + rc.string()));
    try {
        context = new Reference<css::uno::XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
    } catch (const css::uno::Exception& error) {
        throw DispatchError("cannot start the UNO runtime: " + ToUtf8(error.Message));
    }
    return *context;
}

// The watchdog armed for one bounded step, disarmed however the step ends.
class ArmedWatchdog {
public:
    ArmedWatchdog(CallWatchdog& watchdog, std::chrono::milliseconds bound) : watchdog_(watchdog) {
        watchdog_.arm(bound);
    }
    ~ArmedWatchdog() { watchdog_.disarm(); }
    ArmedWatchdog(const ArmedWatchdog&) = delete;
    ArmedWatchdog& operator=(const ArmedWatchdog&) = delete;

private:
    CallWatchdog& watchdog_;
};

}  // namespace

CallWatchdog::CallWatchdog(OfficeProcess& process) : process_(process), thread_([this] { watch(); }) {}

CallWatchdog::~CallWatchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void CallWatchdog::arm(std::chrono::milliseconds bound) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + bound;
    }
    changed_.notify_all();
}

void CallWatchdog::disarm() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deadline_.reset();
    }
    changed_.notify_all();
}

bool CallWatchdog::fired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

void CallWatchdog::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (!deadline_) {
            changed_.wait(lock);
            continue;
        }
        const auto until = *deadline_;
        if (std::chrono::steady_clock::now() >= until) {
            fired_ = true;
            deadline_.reset();
            process_.kill();  // the blocked call returns with a disposed bridge
            continue;
        }
        changed_.wait_until(lock, until);
    }
}

OfficeSession::CallScope::CallScope(OfficeSession& session) : session_(session) {
    if (session_.callDepth_++ == 0) session_.watchdog_.arm(session_.options_.callTimeout);
}

OfficeSession::CallScope::~CallScope() {
    if (--session_.callDepth_ == 0) session_.watchdog_.disarm();
}

OfficeSession::OfficeSession(const OfficeOptions& options)
    : options_(options), process_(options.programDirectory), watchdog_(process_) {}

std::shared_ptr<OfficeSession> OfficeSession::Create(const OfficeOptions& options) {
    return std::shared_ptr<OfficeSession>(new OfficeSession(options));
}

std::shared_ptr<OfficeSession> OfficeSession::Start(const OfficeOptions& options) {
    std::shared_ptr<OfficeSession> session = Create(options);
    session->connect();  // on failure the session's destructor ends what started
    return session;
}

bool OfficeSession::Answers(std::chrono::milliseconds bound) {
    noteEnd();
    if (ended_ || !desktop_.is()) return false;
    const ArmedWatchdog armed(watchdog_, bound);
    try {
        desktop_->getComponents();
        return !watchdog_.fired();
    } catch (const css::uno::Exception&) {
        return false;
    }
}

void OfficeSession::connect() {
    const Reference<css::uno::XComponentContext> local = localContext();
    rtl::OUString profileUrl;
    if (osl::FileBase::getFileURLFromSystemPath(ToOUString(process_.profileDirectory().string()), profileUrl) !=
        osl::FileBase::E_None)
        throw DispatchError("cannot name the office's profile directory");
    const std::vector<std::string> profile = {"-env:UserInstallation=" + ToUtf8(profileUrl)};
    const rtl::OUString unoUrl =
        ToOUString("uno:pipe,name=" + process_.pipeName() + ";urp;StarOffice.ComponentContext");

    // A resolve that hangs is ended by the watchdog like any call.
    const ArmedWatchdog armed(watchdog_, options_.startTimeout);
    const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
    try {
        const auto resolver = css::bridge::UnoUrlResolver::create(local);
        const auto calledOff = [&] {
            if (!aborted_) return;
            process_.kill();
            throw DispatchError("the start of LibreOffice was called off");
        };
        calledOff();
        process_.start(profile);
        int starts = 1;
        std::string lastError;
        for (;;) {
            try {
                remoteContext_.set(resolver->resolve(unoUrl), UNO_QUERY_THROW);
                desktop_ = css::frame::Desktop::create(remoteContext_);
                process_.noteSockets();
                return;
            } catch (const css::connection::NoConnectException&) {
                // not listening yet
            } catch (const css::uno::Exception& error) {
                lastError = ToUtf8(error.Message);  // e.g. the office restarting mid-handshake
            }
            calledOff();
            if (watchdog_.fired() || std::chrono::steady_clock::now() >= deadline) {
                process_.kill();
                throw DispatchError("LibreOffice did not start within " + seconds(options_.startTimeout));
            }
            if (!process_.running()) {
                const auto code = process_.exitCode();
                if (code && (*code == kRestartRequested || *code == kCrashRestart) && starts < kMaxStarts) {
                    calledOff();
                    process_.start(profile);
                    ++starts;
                    continue;
                }
                std::string message = "LibreOffice ended while starting";
                if (code) message += " (exit code " + std::to_string(*code) + ")";
                const std::string log = process_.logTail();
                if (!log.empty()) message += ": " + log;
                else if (!lastError.empty()) message += ": " + lastError;
                throw DispatchError(message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (const css::uno::Exception& error) {
        throw DispatchError("cannot connect to LibreOffice: " + ToUtf8(error.Message));
    }
}

OfficeSession::~OfficeSession() { shutDown(); }

void OfficeSession::shutDown() {
    watchdog_.arm(options_.quitTimeout);
    if (!ended_ && desktop_.is() && process_.running()) {
        // Closed first: an office that quits with documents open leaves
        // their lock files next to the user's workbooks.
        for (auto it = books_.rbegin(); it != books_.rend(); ++it) {
            try {
                SendCellColors(*this, **it);
            } catch (...) {}  // closed unsaved: the fills are lost either way
            try {
                Reference<css::util::XCloseable> closeable((*it)->component, UNO_QUERY);
                if (closeable.is()) closeable->close(true);
            } catch (const css::uno::Exception&) {}
        }
        try {
            desktop_->terminate();
        } catch (const css::uno::Exception&) {}
    }
    watchdog_.disarm();
    // References into a dead office are released locally.
    books_.clear();
    desktop_.clear();
    remoteContext_.clear();
    if (!process_.waitForExit(options_.quitTimeout)) process_.kill();
    process_.waitForExit(std::chrono::hours(1));
}

void OfficeSession::noteEnd() {
    if (ended_) return;
    // A hung call returns once the watchdog has killed the office, possibly
    // before its exit can be seen.
    if (watchdog_.fired())
        ended_ = "the spreadsheet server did not answer within " + seconds(options_.callTimeout) + " and was ended";
    else if (!process_.running()) ended_ = "the spreadsheet server has ended";
}

void OfficeSession::ensureAlive(const std::string& context) {
    noteEnd();
    if (ended_) throw ServerGoneError(context + ": " + *ended_);
}

void OfficeSession::fail(const std::string& context, const std::string& message) {
    noteEnd();
    if (ended_) throw ServerGoneError(context + ": " + *ended_);
    // The office's messages end with the source line that threw.
    std::string text = message;
    const std::size_t at = text.find(" at ./");
    if (at != std::string::npos) text.erase(at);
    throw DispatchError(context + ": " + (text.empty() ? "the spreadsheet server refused the call" : text));
}

void OfficeSession::noteDisposed() {
    noteEnd();
    if (ended_ || !desktop_.is()) return;
    // A closed workbook's own objects are disposed too; the desktop is only
    // when the bridge is. The office may not have exited yet.
    try {
        desktop_->getComponents();
        return;
    } catch (const css::lang::DisposedException&) {
    } catch (const css::uno::Exception&) {
        return;
    }
    process_.kill();
    process_.waitForExit(options_.quitTimeout);
    ended_ = "the spreadsheet server has ended";
}

std::shared_ptr<Book> OfficeSession::activeBook() const { return books_.empty() ? nullptr : books_.back(); }

void OfficeSession::activate(std::shared_ptr<Book> book) {
    noteWorkbook(book->path);
    books_.erase(std::remove(books_.begin(), books_.end(), book), books_.end());
    books_.push_back(std::move(book));
}

void OfficeSession::forget(std::shared_ptr<Book> book) {
    books_.erase(std::remove(books_.begin(), books_.end(), book), books_.end());
    book->closed = true;
}

}  // namespace excel::uno
