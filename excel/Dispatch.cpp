/*
 * Sorts the exception in flight by rethrowing it, and unwraps the objects that server members
 * return.
 */
#include "Dispatch.h"

namespace excel {

std::string CurrentFailureText() {
    try {
        // Outside a catch block this bare throw would call std::terminate.
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "an unknown failure";
    }
}

void RethrowIfServerGone() {
    try {
        throw;
    } catch (const ServerGoneError&) {
        throw;
    } catch (...) {}
}

DispatchPtr ObjectOf(const Variant& value, std::string_view member) {
    // Callers dereference the result at once, so an Object holding null is refused too.
    if (value.kind() != VariantKind::Object || !value.asObject())
        throw DispatchError("member \"" + std::string(member) + "\" returned " + KindName(value.kind()) +
                            ", not an object");
    return value.asObject();
}

}  // namespace excel
