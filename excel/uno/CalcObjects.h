#pragma once

// The objects of the office's object model as the Excel members name them:
// Application, Workbooks, Workbook (WorkbookObjects.cpp), Worksheet, Range
// and Interior (SheetObjects.cpp). Each object answers from a table of its
// members; the values cells hold are converted in CellValues.cpp.

#include "OfficeSession.h"

#include "excel/Dispatch.h"

#include <com/sun/star/beans/PropertyValue.hpp>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace excel::uno {

// Every object of this backend: members are matched without regard to case,
// get and call are the same (a member read without arguments is a method or
// a property), and each call is guarded by the session.
class CalcObject : public DispatchObject {
public:
    Variant get(std::string_view member, const Args& args) override;
    void put(std::string_view member, const Args& args, const Variant& value) override;
    Variant call(std::string_view member, const Args& args) override;

    const std::shared_ptr<OfficeSession>& session() const { return session_; }

protected:
    CalcObject(std::shared_ptr<OfficeSession> session, const char* typeName)
        : session_(std::move(session)), type_(typeName) {}

    // The member name arrives in lower case.
    virtual Variant getMember(const std::string& member, const Args& args) = 0;
    virtual void putMember(const std::string& member, const Args& args, const Variant& value) = 0;

    [[noreturn]] void unknown(const std::string& member) const;

    std::shared_ptr<OfficeSession> session_;

private:
    std::string context(std::string_view member) const;

    const char* type_;
};

// One member of an object: what a get (or call) does, and a put where the
// member can be set.
template <class Object>
struct Member {
    Variant (Object::*get)(const Args& args) = nullptr;
    void (Object::*put)(const Args& args, const Variant& value) = nullptr;
};

// Lower-case member names to their handlers.
template <class Object>
using MemberTable = std::map<std::string, Member<Object>, std::less<>>;

// An object that answers from its class's member table (Object::members()).
// Object::enter() runs before every get, and before every put of a class
// that has a member to put (a workbook that has been closed refuses first).
template <class Object>
class TableObject : public CalcObject {
protected:
    using CalcObject::CalcObject;

    void enter() {}

    Variant getMember(const std::string& member, const Args& args) final {
        Object& self = static_cast<Object&>(*this);
        self.enter();
        const Member<Object>* found = find(member);
        if (!found || !found->get) unknown(member);
        return (self.*found->get)(args);
    }

    void putMember(const std::string& member, const Args& args, const Variant& value) final {
        if (!hasPut()) unknown(member);
        Object& self = static_cast<Object&>(*this);
        self.enter();
        const Member<Object>* found = find(member);
        if (!found || !found->put) unknown(member);
        (self.*found->put)(args, value);
    }

private:
    static const Member<Object>* find(const std::string& member) {
        const MemberTable<Object>& table = Object::members();
        const auto it = table.find(member);
        return it == table.end() ? nullptr : &it->second;
    }

    static bool hasPut() {
        static const bool any = [] {
            for (const auto& entry : Object::members())
                if (entry.second.put) return true;
            return false;
        }();
        return any;
    }
};

// --- arguments and office properties -----------------------------------------

// Arguments as given, without trailing omitted ones.
std::size_t Given(const Args& args);
bool Truth(const Variant& value);
const std::string& TextArgument(const Args& args, std::size_t index, const char* what);

template <class T>
css::uno::Sequence<T> SequenceOf(std::initializer_list<T> items) {
    return css::uno::Sequence<T>(items.begin(), static_cast<sal_Int32>(items.size()));
}

template <class T>
css::uno::Sequence<T> SequenceOf(const std::vector<T>& items) {
    return css::uno::Sequence<T>(items.data(), static_cast<sal_Int32>(items.size()));
}

css::beans::PropertyValue Property(const char* name, css::uno::Any value);

void RequireOpen(const Book& book);

DispatchPtr MakeApplication(std::shared_ptr<OfficeSession> session);

}  // namespace excel::uno
