/*
 * Puts a counting layer around a server's objects. The factory wraps the application object; from
 * there each object that a get or call returns is wrapped in turn, and all the wrappers share one
 * counter. Arguments go the other way: wrappers are taken off before the inner server sees them.
 */
#include "CountingServer.h"

#include <chrono>
#include <string>
#include <utility>

namespace excel {

namespace {

// Counts one call and, when asked, times it until the server answered or
// threw.
class Timing {
public:
    // Counted before the server is asked, so a call that throws counts too. An empty name_ marks
    // an untimed call, and the destructor goes by that, so a change of timeMembers during a call
    // does no harm.
    Timing(CallCounter& counter, const char* kind, std::string_view member) : counter_(counter) {
        ++counter_.calls;
        if (!counter_.timeMembers) return;
        name_ = std::string(kind) + " " + std::string(member);
        start_ = std::chrono::steady_clock::now();
    }
    ~Timing() {
        if (name_.empty()) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // Taken after the clock is read, so a wait for the lock is not charged to the member.
        const std::lock_guard lock(counter_.membersMutex);
        CallCounter::MemberTime& member = counter_.members[name_];
        ++member.calls;
        member.seconds += seconds;
    }
    Timing(const Timing&) = delete;
    Timing& operator=(const Timing&) = delete;

private:
    CallCounter& counter_;
    std::string name_;
    std::chrono::steady_clock::time_point start_;
};

class CountingObject : public DispatchObject {
public:
    CountingObject(DispatchPtr inner, std::shared_ptr<CallCounter> counter)
        : inner_(std::move(inner)), counter_(std::move(counter)) {}

    const DispatchPtr& inner() const { return inner_; }

    Variant get(std::string_view member, const Args& args) override {
        const Timing timing(*counter_, "get", member);
        return wrap(inner_->get(member, unwrap(args)));
    }
    void put(std::string_view member, const Args& args, const Variant& value) override {
        const Timing timing(*counter_, "put", member);
        inner_->put(member, unwrap(args), unwrapOne(value));
    }
    Variant call(std::string_view member, const Args& args) override {
        const Timing timing(*counter_, "call", member);
        return wrap(inner_->call(member, unwrap(args)));
    }

private:
    Variant wrap(Variant value) const {
        // A null object goes back unwrapped, so the caller can still see that it is null.
        if (value.kind() != VariantKind::Object || !value.asObject()) return value;
        return Variant(DispatchPtr(std::make_shared<CountingObject>(value.asObject(), counter_)));
    }
    static Variant unwrapOne(const Variant& value) {
        if (value.kind() != VariantKind::Object) return value;
        // The server may need its own type here: FakeWorksheet's Range casts its corners to
        // FakeRange and would refuse a wrapper. An object that is no wrapper passes unchanged.
        if (const auto* counting = dynamic_cast<const CountingObject*>(value.asObject().get()))
            return Variant(counting->inner());
        return value;
    }
    static Args unwrap(const Args& args) {
        Args result;
        result.reserve(args.size());
        for (const Variant& arg : args) result.push_back(unwrapOne(arg));
        return result;
    }

    DispatchPtr inner_;
    std::shared_ptr<CallCounter> counter_;
};

}  // namespace

ServerFactory CountingServerFactory(ServerFactory inner, std::shared_ptr<CallCounter> counter) {
    return [inner = std::move(inner), counter = std::move(counter)]() -> DispatchPtr {
        // With an empty inner factory the objects counted are those of Excel itself.
        DispatchPtr server = inner ? inner() : CreateOleObject("Excel.Application");
        if (!server) return server;
        return std::make_shared<CountingObject>(std::move(server), counter);
    };
}

}  // namespace excel
