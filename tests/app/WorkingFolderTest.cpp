// Where the program works: the folder it starts in, except its own program
// folder, which sends it to the user's Documents\Планограмма.

#include "QtPrinters.h"
#include "app/WorkingFolder.h"

#include "excel/Paths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>

namespace apptest {
namespace {

TEST(WorkingFolderTest, OnlyTheProgramFolderSendsTheProgramToDocuments) {
    const testsupport::TempDir temp;
    const QString root = QString::fromStdString(excel::PathUtf8(temp.path()));
    const QString program = QDir(root).filePath(QStringLiteral("Program Files/Planogram"));
    const QString own = QDir(root).filePath(QStringLiteral("Магазин"));
    const QString documents = QDir(root).filePath(QStringLiteral("Documents"));
    // mkpath creates missing parents too, so this one call makes the program folder and the
    // platforms folder inside it, which the detour and the subfolder cases start from. The
    // Documents folder is never created, so the expected answer cannot depend on it being there.
    ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("/platforms")));
    ASSERT_TRUE(QDir().mkpath(own));
    // Only this result is expected with native separators. The cases that stay where they started
    // expect their start path back exactly as it was given.
    const QString inDocuments = QDir::toNativeSeparators(documents + QStringLiteral("/Планограмма"));

    struct Case {
        const char* what;
        QString start;
        QString documents;
        QString expected;
    };
    const Case cases[] = {
        {"the program folder", program, documents, inDocuments},
        {"the program folder in its native form", QDir::toNativeSeparators(program), documents, inDocuments},
        {"the program folder with a separator at its end", program + QStringLiteral("/"), documents, inDocuments},
        {"the program folder through a detour", program + QStringLiteral("/platforms/.."), documents, inDocuments},
#ifdef _WIN32
        {"the program folder in other letter case", program.toUpper(), documents, inDocuments},
#endif
        {"a folder of the user's own", own, documents, own},
        {"a folder inside the program folder", program + QStringLiteral("/platforms"), documents,
         program + QStringLiteral("/platforms")},
        {"the program folder, no Documents known", program, QString(), program},
    };
    // The program folder is the same in each case; only the start and the Documents path vary.
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the case's description tells
    // which one failed.
    for (const Case& c : cases) {
        EXPECT_EQ(app::WorkingFolder(c.start, program, c.documents), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace apptest
