#pragma once

// The in-memory spreadsheet server of the unit tests, given the habits of
// Excel that matter across COM:
//  - a text put into Value is taken as if typed: a number, a date, a
//    Boolean or a formula becomes one, unless it starts with the text
//    prefix (an apostrophe), which is dropped;
//  - ActiveSheet, UsedRange (Value as a 2-D array, Row, Column, Rows.Count,
//    Columns.Count) and Range(cell1, cell2) with Value read and put as a 2-D
//    array; a Value of more cells than one bulk call may carry is refused
//    (and recorded), never built;
//  - AutomationSecurity, and each Open records whether macros were off;
//  - Workbooks.Open asks, in a dialog that holds the call, for each answer
//    the workbook needs and the arguments leave out: a password to open or
//    to write, how to update links, whether to open read-only as
//    recommended (InMemoryState::writeLockedBookFile and the kTrait...
//    traits); a password given is a wrong one;
//  - a protected sheet (kTraitProtectedSheet) refuses writes;
//  - IgnoreRemoteRequests (false at start), and Quit, which closes every
//    workbook and makes the application refuse every later call;
//  - hooks for the tests: FailOn(member, times), FailEverything(on),
//    CallLog, ClearCallLog, and whatever `more` answers.

#include "support/InMemoryServer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace comtest {

// Further members of the application object, answered before all others
// when it returns a value.
using MoreMembers = std::function<std::optional<excel::Variant>(std::string_view member, const excel::Args& args)>;

excel::DispatchPtr MakeExcelLikeApplication(std::shared_ptr<testsupport::InMemoryState> state, MoreMembers more = {});

// How Excel reads a text typed into a cell (the subset this server knows).
excel::Variant ParseAsTyped(const std::string& text);

}  // namespace comtest
