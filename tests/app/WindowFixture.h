#pragma once

// A window in a fresh working directory, with the clock at a fixed moment,
// the Russian regional formats and every dialog answered by the test.

#include "QtPrinters.h"
#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "excel/Paths.h"
#include "support/SettableClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>

#include <memory>

namespace apptest {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        app::Dialogs::reset();
        app::Dialogs::setUnattended(true);
    }

    void TearDown() override {
        EXPECT_EQ(app::Dialogs::pendingAnswers(), 0) << "an answer was prepared for a dialog that never opened";
        app::Dialogs::reset();
        QLocale::setDefault(QLocale::system());
    }

    std::unique_ptr<app::TForm1> open() { return std::make_unique<app::TForm1>(clock, dir()); }

    // Closes the window as the user does, which writes the settings.
    static void close(app::TForm1& form) { form.close(); }

    QString dir() const { return QString::fromStdString(excel::PathUtf8(temp.path())); }
    QString path(const QString& name) const { return QDir(dir()).filePath(name); }

    QByteArray read(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    testsupport::TempDir temp;
    // A Friday; yesterday is the leap day.
    testsupport::SettableClock clock{QDateTime(QDate(2024, 3, 1), QTime(10, 30, 0))};
};

}  // namespace apptest
