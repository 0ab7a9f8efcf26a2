/*
 * Common ground of the office objects: get, call and put lower the member name and run the lookup
 * inside the session's guard, under a context such as "Type.Member" in the caller's spelling. The
 * free functions check arguments and build office properties for the member handlers.
 */
#include "CalcObjects.h"

namespace excel::uno {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

}  // namespace

// Only the tail is trimmed: (omitted, 5, omitted) counts as 2, so an index below the count can
// still be an omitted argument.
std::size_t Given(const Args& args) {
    std::size_t count = args.size();
    while (count > 0 && args[count - 1].kind() == VariantKind::Omitted) --count;
    return count;
}

bool Truth(const Variant& value) {
    if (value.kind() == VariantKind::Bool) return value.asBool();
    return value.toDouble() != 0;
}

// The reference points into args and is valid only as long as they are.
const std::string& TextArgument(const Args& args, std::size_t index, const char* what) {
    if (Given(args) <= index || !args[index].isText()) throw DispatchError(std::string(what) + " expected as text");
    return args[index].asText();
}

css::beans::PropertyValue Property(const char* name, css::uno::Any value) {
    css::beans::PropertyValue result;
    result.Name = rtl::OUString::createFromAscii(name);
    result.Value = std::move(value);
    return result;
}

void RequireOpen(const Book& book) {
    if (book.closed) throw DispatchError("the workbook has been closed");
}

Variant CalcObject::get(std::string_view member, const Args& args) {
    return session_->guard(context(member), [&] { return getMember(lower(member), args); });
}

Variant CalcObject::call(std::string_view member, const Args& args) {
    return session_->guard(context(member), [&] { return getMember(lower(member), args); });
}

void CalcObject::put(std::string_view member, const Args& args, const Variant& value) {
    session_->guard(context(member), [&] { putMember(lower(member), args, value); });
}

void CalcObject::unknown(const std::string& member) const {
    throw DispatchError(std::string("unknown member ") + type_ + "." + member);
}

std::string CalcObject::context(std::string_view member) const {
    return std::string(type_) + "." + std::string(member);
}

}  // namespace excel::uno
