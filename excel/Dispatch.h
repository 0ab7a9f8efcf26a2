#pragma once

// The late-bound dispatch interface: an automation object answers members
// by name at run time, as COM's IDispatch does. Every spreadsheet server
// backend (COM on Windows, LibreOffice over UNO, the test server) offers
// its objects through this interface.

#include "Variant.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace excel {

// A failed call into the server: an unknown member, a refused argument, a
// server error or a server that is gone. The message is the server's own
// where it gave one.
class DispatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server itself has ended (it crashed, was killed, or was ended for not
// answering): no later call can reach it.
class ServerGoneError : public DispatchError {
public:
    using DispatchError::DispatchError;
};

// A failure that ends the run: a cell that could not be read or written (a
// reader would take the missing value for the end of its list, a dropped
// write would be saved as if made), or a server that stopped answering and
// was ended. The adapter lets it through to the run frame's failure handler
// instead of turning it into a result.
class RunEndingFailure : public DispatchError {
public:
    using DispatchError::DispatchError;
};

class DispatchObject {
public:
    virtual ~DispatchObject() = default;

    // Property get, or method-or-property-get when args is empty.
    virtual Variant get(std::string_view member, const Args& args = {}) = 0;
    // Property put: member(args) = value.
    virtual void put(std::string_view member, const Args& args, const Variant& value) = 0;
    // Method call.
    virtual Variant call(std::string_view member, const Args& args = {}) = 0;

    void put(std::string_view member, const Variant& value) { put(member, Args{}, value); }

protected:
    DispatchObject() = default;
    DispatchObject(const DispatchObject&) = default;
    DispatchObject& operator=(const DispatchObject&) = default;
};

// Inside a catch block: the text of the exception being handled, or the
// adapter's own words for one that carries none.
std::string CurrentFailureText();

// Inside a catch block: rethrows a ServerGoneError, returns for any other
// failure. For the places that may pass over one failed call.
void RethrowIfServerGone();

// The dispatch object a member returned; throws DispatchError when the
// server answered with anything else.
DispatchPtr ObjectOf(const Variant& value, std::string_view member);

}  // namespace excel
