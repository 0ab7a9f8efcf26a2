/*
 * Takes a spreadsheet through the office once per format: it is made hidden, stored, closed,
 * loaded back and closed again. Each round is one guarded call of the session, and the first
 * failure ends the rounds. The caller is told nothing of a failure, and the folder is deleted
 * either way.
 */
#include "OfficeWarmUp.h"

#include "CalcObjects.h"
#include "OfficeSession.h"
#include "UnoConvert.h"

#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace excel::uno {

namespace {

using css::uno::Any;
using css::uno::UNO_QUERY_THROW;

// A null reference, which a load may return, is passed over. With true, whoever vetoes the closing
// takes over the duty to close later.
void closeComponent(const Reference<css::lang::XComponent>& component) {
    if (component.is()) Reference<css::util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
}

}  // namespace

void WarmUp(OfficeSession& session) {
    std::error_code ignored;
    std::string folder = (std::filesystem::temp_directory_path(ignored) / "planogram-warm-XXXXXX").string();
    // The test of ignored comes first, so nothing is created without a temporary directory.
    // mkdtemp writes the real name over the X's in folder, so paths are built from it only
    // afterwards.
    if (ignored || !::mkdtemp(folder.data())) return;
    for (const char* name : {"warm.xlsx", "warm.xls"}) {
        const std::string path = folder + "/" + name;
        try {
            // One guard spans the round, so its calls share a single call timeout.
            session.guard("warm-up", [&] {
                const auto newBook = SequenceOf({Property("Hidden", Any(true))});
                const Reference<css::lang::XComponent> made =
                    session.desktop()->loadComponentFromURL("private:factory/scalc", "_blank", 0, newBook);
                try {
                    Reference<css::frame::XStorable>(made, UNO_QUERY_THROW)
                        ->storeToURL(FileUrl(path), SequenceOf({Property("FilterName", Any(*FilterForPath(path)))}));
                } catch (...) {
                    // Without this the hidden workbook would stay open in the office after a
                    // failed store.
                    closeComponent(made);
                    throw;
                }
                closeComponent(made);
                // As an input is loaded (see Workbooks.Open).
                const auto input = SequenceOf({
                    Property("Hidden", Any(true)),
                    Property("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
                    Property("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
                    Property("AsTemplate", Any(true)),
                });
                closeComponent(session.desktop()->loadComponentFromURL(FileUrl(path), "_blank", 0, input));
            });
        } catch (...) {
            break;  // the office is not well: the probe of Take decides
        }
    }
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace excel::uno
