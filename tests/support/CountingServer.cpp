#include "CountingServer.h"

#include <utility>

namespace excel {

namespace {

class CountingObject : public DispatchObject {
public:
    CountingObject(DispatchPtr inner, std::shared_ptr<CallCounter> counter)
        : inner_(std::move(inner)), counter_(std::move(counter)) {}

    const DispatchPtr& inner() const { return inner_; }

    Variant get(std::string_view member, const Args& args) override {
        ++counter_->calls;
        return wrap(inner_->get(member, unwrap(args)));
    }
    void put(std::string_view member, const Args& args, const Variant& value) override {
        ++counter_->calls;
        inner_->put(member, unwrap(args), unwrapOne(value));
    }
    Variant call(std::string_view member, const Args& args) override {
        ++counter_->calls;
        return wrap(inner_->call(member, unwrap(args)));
    }

private:
    Variant wrap(Variant value) const {
        if (value.kind() != VariantKind::Object || !value.asObject()) return value;
        return Variant(DispatchPtr(std::make_shared<CountingObject>(value.asObject(), counter_)));
    }
    static Variant unwrapOne(const Variant& value) {
        if (value.kind() != VariantKind::Object) return value;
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
        DispatchPtr server = inner ? inner() : CreateOleObject("Excel.Application");
        if (!server) return server;
        return std::make_shared<CountingObject>(std::move(server), counter);
    };
}

}  // namespace excel
