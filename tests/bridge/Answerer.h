#pragma once

// The host's side of the wire: the objects one client holds, by handle, and
// each request answered by the spreadsheet engine behind them, with the
// habits of Excel that the Windows program relies on and the engine has not:
//  - Application: Hwnd (0: no window of a process of its own, so a bound
//    that ends Excel's process by its window finds none), AutomationSecurity
//    and IgnoreRemoteRequests (kept; the engine runs no macros anyway), Quit
//    (closes every workbook; every later call on that application fails);
//  - a text put into Value or Value2 loses Excel's text prefix (an
//    apostrophe), as Excel keeps it out of the value;
//  - Workbooks.Open and Workbook.SaveAs take Excel's further arguments (the
//    passwords, UpdateLinks, ConflictResolution, ...): the file name, the
//    second and third go to the engine, the rest are Excel's dialogs and
//    are left out;
//  - file names are Windows paths of the client's wine prefix: they are
//    translated by its drive mapping on the way in, and FullName and the
//    texts of failures on the way back.

#include "DriveMapping.h"
#include "Wire.h"

#include "excel/Dispatch.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace bridge {

using ApplicationFactory = std::function<excel::DispatchPtr()>;

class Answerer {
public:
    Answerer(ApplicationFactory factory, DriveMapping drives);

    // The answer frame to a request's body, or nothing for a Release. A
    // request that is no request throws WireError. Hello is the server's.
    std::optional<std::vector<std::uint8_t>> answer(const std::vector<std::uint8_t>& body);

    // Objects the client still holds.
    std::size_t objects() const { return entries_.size(); }

private:
    enum class Role { Application, Workbooks, Workbook, Other };
    struct ApplicationState {
        excel::Variant automationSecurity = excel::Variant(std::int32_t{1});
        excel::Variant ignoreRemoteRequests = excel::Variant(false);
        bool quit = false;
    };
    struct Entry {
        excel::DispatchPtr object;
        Role role = Role::Other;
        std::shared_ptr<ApplicationState> application;
    };

    excel::Variant member(const Request& request, Entry& entry);
    Role roleOf(Role holder, const std::string& member) const;
    Handle keep(const excel::DispatchPtr& object, Role role, std::shared_ptr<ApplicationState> application);
    std::string hostPath(const excel::Variant& name) const;
    std::string windowsText(std::string text, const std::string& hostPath, const std::string& windowsPath) const;

    ApplicationFactory factory_;
    DriveMapping drives_;
    std::map<Handle, Entry> entries_;
    Handle next_ = 1;
};

}  // namespace bridge
