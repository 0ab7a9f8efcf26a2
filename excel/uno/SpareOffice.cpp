#include "SpareOffice.h"

#include "OfficeSession.h"
#include "OfficeWarmUp.h"

namespace excel::uno {

namespace {

// A spare that does not answer this fast is replaced: it has hung.
constexpr std::chrono::milliseconds kProbeBound{5'000};

}  // namespace

SpareOffice::SpareOffice(OfficeOptions options) : options_(std::move(options)), worker_([this] { work(); }) {}

SpareOffice::~SpareOffice() {
    std::shared_ptr<OfficeSession> ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (starting_) starting_->Abort();  // its start then fails at once
        ending = std::move(ready_);
    }
    changed_.notify_all();
    worker_.join();
    ending.reset();     // quits the office, or kills it when it does not quit
    retiring_.clear();  // the same for offices of runs not yet ended
}

void SpareOffice::Retire(std::shared_ptr<OfficeSession> office) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_) {
            retiring_.push_back(std::move(office));
            office.reset();
        }
    }
    changed_.notify_all();
    office.reset();  // no thread to hand it to: ended here
}

void SpareOffice::Prepare() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ready_ || starting_ || stopping_) return;
        wanted_ = true;
    }
    changed_.notify_all();
}

std::shared_ptr<OfficeSession> SpareOffice::Take() {
    std::shared_ptr<OfficeSession> spare;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Half started is closer to ready than a new start.
        changed_.wait(lock, [&] { return !starting_ && !wanted_; });
        spare = std::move(ready_);
    }
    if (spare && spare->Answers(kProbeBound)) return spare;
    spare.reset();  // dead or hung: ended here, replaced by a new office
    return OfficeSession::Start(options_);
}

int SpareOffice::SpareProcessId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_ ? ready_->processId() : 0;
}

void SpareOffice::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return wanted_ || stopping_ || !retiring_.empty(); });
        if (stopping_) return;
        if (!retiring_.empty()) {
            std::vector<std::shared_ptr<OfficeSession>> ending;
            ending.swap(retiring_);
            lock.unlock();
            ending.clear();  // each quits, or is killed when it does not
            lock.lock();
            continue;
        }
        wanted_ = false;
        std::shared_ptr<OfficeSession> session;
        try {
            session = OfficeSession::Create(options_);
        } catch (...) {
            changed_.notify_all();  // no office to start: Take starts and reports
            continue;
        }
        starting_ = session;
        lock.unlock();
        bool started = false;
        try {
            session->Connect();
            started = true;
            WarmUp(*session);
        } catch (...) {
            // No spare this time: the next Connect starts its own office and
            // reports what went wrong.
        }
        lock.lock();
        starting_.reset();
        if (started && !stopping_) ready_ = session;
        changed_.notify_all();
        lock.unlock();
        session.reset();  // one that failed or is no longer wanted ends here, unlocked
        lock.lock();
    }
}

}  // namespace excel::uno
