#pragma once

// The objects of the office's object model as the Excel members name them:
// Application, Workbooks, Workbook, Worksheet, Range and Interior.

#include "OfficeSession.h"

#include "excel/Dispatch.h"

#include <memory>
#include <string>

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
    virtual Variant onGet(const std::string& member, const Args& args) = 0;
    virtual void onPut(const std::string& member, const Args& args, const Variant& value);

    [[noreturn]] void unknown(const std::string& member) const;

    std::shared_ptr<OfficeSession> session_;

private:
    std::string context(std::string_view member) const;

    const char* type_;
};

DispatchPtr MakeApplication(std::shared_ptr<OfficeSession> session);

}  // namespace excel::uno
