/*
 * Registers the office under kServerProgId, either starting a new session for each application
 * object or taking one from a shared SpareOffice. Both ways wrap an OfficeSession with
 * MakeApplication. The registration object holds the spare, while its callbacks reach it through
 * weak pointers and must lock it first.
 */
#include "LibreOfficeServer.h"

#include "CalcObjects.h"
#include "OfficeSession.h"
#include "SpareOffice.h"

#include "excel/ExcelCom.h"
#include "excel/ServerRegistry.h"

#include <cstdlib>

namespace excel::uno {

std::filesystem::path OfficeOptions::DefaultProgramDirectory() { return PLANOGRAM_LIBREOFFICE_PROGRAM_DIR; }

DispatchPtr CreateLibreOfficeApplication(const OfficeOptions& options) {
    return MakeApplication(OfficeSession::Start(options));
}

void RegisterLibreOfficeServer(OfficeOptions options) {
    RegisterServer(kServerProgId, [options] { return CreateLibreOfficeApplication(options); });
}

LibreOfficeRegistration::LibreOfficeRegistration(OfficeOptions options)
    : spare_(std::make_shared<SpareOffice>(std::move(options))) {
    // Weak, since an application object can outlive the registration and its deleter must not keep
    // the spare alive.
    const std::weak_ptr<SpareOffice> spare = spare_;
    RegisterServer(
        kServerProgId,
        [spare] {
            const std::shared_ptr<SpareOffice> office = spare.lock();
            if (!office) throw DispatchError("LibreOffice is no longer registered");
            // Released, the office ends on the spare's thread: the run that
            // let it go does not wait for its quit (0.2 s and more).
            std::shared_ptr<OfficeSession> taken = office->Take();
            // Read before the move below, because the order in which arguments are evaluated is
            // not fixed.
            OfficeSession* session = taken.get();
            return MakeApplication(
                std::shared_ptr<OfficeSession>(session, [taken = std::move(taken), spare](OfficeSession*) mutable {
                    // A weak pointer can keep the deleter itself alive, so it gives up its
                    // reference here. With the spare gone, the session is released on this thread.
                    std::shared_ptr<OfficeSession> ending = std::move(taken);
                    if (const std::shared_ptr<SpareOffice> owner = spare.lock()) owner->Retire(std::move(ending));
                }));
        },
        [spare] {
            if (const std::shared_ptr<SpareOffice> office = spare.lock()) office->Prepare();
        });
}

LibreOfficeRegistration::~LibreOfficeRegistration() {
    // Unregistered first, so that no new request finds the spare already released.
    UnregisterServer(kServerProgId);
    spare_.reset();
}

std::filesystem::path DefaultRecoveryDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // A relative XDG_DATA_HOME such as "data" is ignored and HOME decides.
    if (data && *data == '/') base = data;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".local/share";
    else base = std::filesystem::temp_directory_path();
    return base / "planogram" / "unsaved";
}

int OfficeProcessId(const DispatchPtr& object) {
    const auto* calc = dynamic_cast<const CalcObject*>(object.get());
    return calc ? calc->session()->processId() : 0;
}

std::size_t OfficeColorCalls(const DispatchPtr& object) {
    const auto* calc = dynamic_cast<const CalcObject*>(object.get());
    return calc ? calc->session()->colorCalls : 0;
}

}  // namespace excel::uno
