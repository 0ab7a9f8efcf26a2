#pragma once

// What every operation test holds: an in-memory server behind TExcel, the
// recording window, the working tables, a scratch directory, the Russian
// regional formats (also as the default locale) and the window texts.

#include "support/InMemoryServer.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "tables/WorkingTables.h"
#include "window/OperationWindow.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testsupport {

class OperationFixture : public ::testing::Test {
protected:
    // In the constructor, so that a fixture's own SetUp need not chain.
    OperationFixture() { QLocale::setDefault(locale); }

    static void writeBook(const std::string& path, const FakeSheet& sheet) {
        InMemoryState::writeBookFile(excel::Utf8Path(path), sheet);
    }

    std::shared_ptr<InMemoryState> state = std::make_shared<InMemoryState>();
    excel::TExcel excel{InMemoryServerFactory(state)};
    RecordingWindow window;
    tables::WorkingTables tables;
    TempDir dir;
    QLocale locale{QLocale::Russian, QLocale::Russia};
    operations::WindowTexts texts;
};

}  // namespace testsupport
