#include "Dispatch.h"

namespace excel {

DispatchPtr ObjectOf(const Variant& value, std::string_view member) {
    if (value.kind() != VariantKind::Object || !value.asObject())
        throw DispatchError("member \"" + std::string(member) + "\" returned " +
                            KindName(value.kind()) + ", not an object");
    return value.asObject();
}

}  // namespace excel
