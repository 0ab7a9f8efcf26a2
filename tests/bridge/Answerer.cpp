/*
 * Answers decoded requests from one client. answer() reads the request, looks up the entry behind
 * its handle and hands both to member(), which either answers from kept state or passes the call
 * to the engine with file names translated. Objects in a result are stored by keep() under new
 * handles, with a role from roleOf() that decides how later calls on them are treated. Entries
 * reached from one application share its ApplicationState, so a Quit through one handle holds for
 * its workbooks and cells too. Engine failures become failed frames, while a second hello leaves
 * as a WireError.
 */
#include "Answerer.h"

#include <algorithm>
#include <cctype>

namespace bridge {

using excel::DispatchError;
using excel::Variant;
using excel::VariantKind;

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// What Excel keeps of a value put with its text prefix.
Variant WithoutTextPrefix(const Variant& value) {
    if (value.isText()) {
        const std::string& text = value.asText();
        // Only one apostrophe goes: "'0012" becomes "0012", and "''a" becomes "'a".
        return !text.empty() && text[0] == '\'' ? Variant(text.substr(1)) : value;
    }
    if (value.kind() != VariantKind::Array) return value;
    const excel::VariantArray& array = value.asArray();
    // The given value is const, so the array is rebuilt cell by cell; cells that are no text are
    // copied as they are.
    excel::VariantArray plain(array.rows(), array.columns());
    for (int row = 0; row < array.rows(); ++row)
        for (int column = 0; column < array.columns(); ++column)
            plain.at(row, column) = WithoutTextPrefix(array.at(row, column));
    return Variant(std::move(plain));
}

}  // namespace

Answerer::Answerer(ApplicationFactory factory, DriveMapping drives)
    : factory_(std::move(factory)), drives_(std::move(drives)) {}

Handle Answerer::keep(const excel::DispatchPtr& object, Role role, std::shared_ptr<ApplicationState> application) {
    const Handle handle = next_++;
    if (next_ == 0) next_ = 1;  // 0 is no object
    entries_[handle] = Entry{object, role, std::move(application)};
    return handle;
}

// Both the literals here and the name passed in are lower case. For Other, member() translates no
// file names.
Answerer::Role Answerer::roleOf(Role holder, const std::string& member) const {
    if (holder == Role::Application && member == "workbooks") return Role::Workbooks;
    if (holder == Role::Application && member == "activeworkbook") return Role::Workbook;
    if (holder == Role::Workbooks && (member == "open" || member == "add")) return Role::Workbook;
    return Role::Other;
}

std::string Answerer::hostPath(const Variant& name) const {
    if (!name.isText()) throw DispatchError("the file name is no text");
    const auto host = drives_.toHost(name.asText());
    if (!host) throw DispatchError("\"" + name.asText() + "\" is on no drive of this wine prefix");
    return *host;
}

std::string Answerer::windowsText(std::string text, const std::string& hostPath, const std::string& windowsPath) const {
    // The search resumes behind the inserted text, so a Windows path that contained the host path
    // would not be replaced again. An empty hostPath is found at every position, hence the check
    // before the first replacement.
    for (std::size_t at = text.find(hostPath); !hostPath.empty() && at != std::string::npos;
         at = text.find(hostPath, at + windowsPath.size()))
        text.replace(at, hostPath.size(), windowsPath);
    return text;
}

Variant Answerer::member(const Request& request, Entry& entry) {
    if (entry.application->quit) throw DispatchError("the application has quit");
    // Lower case serves only the comparisons here; the engine gets the member as the client
    // spelled it.
    const std::string name = Lower(request.member);
    const bool isPut = request.op == Op::Put;
    ApplicationState& state = *entry.application;

    if (entry.role == Role::Application) {
        if (name == "hwnd" && !isPut) return Variant(std::int32_t{0});
        // Both settings live in the shared state and never reach the engine, so a get returns the
        // last value put or the default.
        if (name == "automationsecurity" || name == "ignoreremoterequests") {
            Variant& kept = name == "automationsecurity" ? state.automationSecurity : state.ignoreRemoteRequests;
            if (isPut) kept = request.value;
            return isPut ? Variant() : kept;
        }
        if (name == "quit" && !isPut) {
            try {
                excel::ObjectOf(entry.object->get("Workbooks", {}), "Workbooks")->call("Close", {});
            } catch (...) {
                // Quit ends the instance whatever its workbooks say.
            }
            state.quit = true;
            return Variant();
        }
    }

    excel::Args args = request.args;
    std::string host, windows;
    // host stays empty unless a file name is translated below, and the failure path relies on that
    // to know whether there is a name to put back.
    if (!isPut &&
        ((entry.role == Role::Workbooks && name == "open") || (entry.role == Role::Workbook && name == "saveas"))) {
        if (args.empty()) throw DispatchError(request.member + ": no file name");
        windows = args[0].isText() ? args[0].asText() : std::string();
        host = hostPath(args[0]);
        args[0] = Variant(host);
        // FileName, then UpdateLinks and ReadOnly (Open) or FileFormat and
        // Password (SaveAs); what follows answers dialogs of Excel's own.
        if (args.size() > 3) args.resize(3);
    }

    try {
        if (isPut) {
            // Other members keep the apostrophe: putting "'kept" into Formula passes it on whole.
            const bool value = name == "value" || name == "value2";
            entry.object->put(request.member, args, value ? WithoutTextPrefix(request.value) : request.value);
            return Variant();
        }
        Variant result =
            request.op == Op::Get ? entry.object->get(request.member, args) : entry.object->call(request.member, args);
        // The engine reports a host path; when no drive holds it, the text goes back unchanged.
        if (entry.role == Role::Workbook && name == "fullname" && result.isText())
            if (const auto back = drives_.toWindows(result.asText())) result = Variant(*back);
        return result;
    } catch (...) {
        const std::string text = excel::CurrentFailureText();
        // The client gets its own spelling of the name back, not one derived again from the host
        // path.
        throw DispatchError(host.empty() ? text : windowsText(text, host, windows));
    }
}

std::optional<std::vector<std::uint8_t>> Answerer::answer(const std::vector<std::uint8_t>& body) {
    Handles incoming;
    // Handles inside a request, such as object arguments, become the held objects while it is
    // read. An unknown one ends in a failed frame, and the client may go on.
    incoming.fromHandle = [this](Handle handle) {
        const auto found = entries_.find(handle);
        if (found == entries_.end()) throw DispatchError("no object of handle " + std::to_string(handle));
        return found->second.object;
    };
    incoming.toHandle = [](const excel::DispatchPtr&) -> Handle { throw WireError("no object in a request"); };

    Request request;
    try {
        request = ReadRequest(body, incoming);
    } catch (const DispatchError& failure) {
        return FailedFrame(failure.what());
    }

    switch (request.op) {
    case Op::Hello: throw WireError("a second hello");
    // Erasing an unknown handle does nothing, and a Release gets no frame either way, so the
    // client must not wait for one.
    case Op::Release: entries_.erase(request.handle); return std::nullopt;
    case Op::NewApplication: {
        try {
            const excel::DispatchPtr application = factory_();
            if (!application) throw DispatchError("no application object");
            // A new state for each application: quitting one leaves the others of the same client
            // usable.
            auto state = std::make_shared<ApplicationState>();
            Handles out;
            // Called while OkFrame encodes the result, so the handle exists by the time the frame
            // is returned.
            out.toHandle = [&](const excel::DispatchPtr& object) { return keep(object, Role::Application, state); };
            return OkFrame(Variant(application), out);
        } catch (...) {
            return FailedFrame(excel::CurrentFailureText());
        }
    }
    case Op::Get:
    case Op::Put:
    case Op::Call: break;
    }

    const auto found = entries_.find(request.handle);
    if (found == entries_.end()) return FailedFrame("no object of handle " + std::to_string(request.handle));
    Entry& entry = found->second;
    const Role role = entry.role;
    const auto application = entry.application;
    try {
        const Variant result = member(request, entry);
        const Role resultRole = roleOf(role, Lower(request.member));
        Handles out;
        // keep() does not look for an entry that already holds the object: the same object
        // returned twice has two handles, and each must be released.
        out.toHandle = [&](const excel::DispatchPtr& object) { return keep(object, resultRole, application); };
        return OkFrame(result, out);
    } catch (...) {
        return FailedFrame(excel::CurrentFailureText());
    }
}

}  // namespace bridge
