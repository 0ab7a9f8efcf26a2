// The settings reader on arbitrary file contents. Besides not crashing:
// what it reads must survive the program's own write unchanged (but for the
// blanks around values, which the format drops), and the file the program
// wrote must come out of the next start and close byte for byte, so that
// nothing grows or drifts from one start of the program to the next.

#include "app/SettingsFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

namespace {

const QString kCwd = QStringLiteral("/shop/data");

QString settingsPath() {
    static const QString path = [] {
        char pattern[] = "/tmp/planogram-settings-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return QString::fromLatin1(pattern) + QStringLiteral("/settings.ini");
    }();
    return path;
}

void writeFile(const QByteArray& bytes) {
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
}

[[noreturn]] void fail(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "%s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// What a value becomes on its way through the file: line breaks are written
// as blanks, and blanks and tabs around it are not kept.
QString throughFile(QString text) {
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

void same(const char* what, const QString& written, const QString& read) {
    if (throughFile(written) != read) fail(what, "written \"" + written + "\", read \"" + read + "\"");
}

app::Settings load(const QByteArray& bytes) {
    writeFile(bytes);
    app::SettingsFile file(settingsPath());
    if (!file.Load()) fail("a readable file was refused:", file.errorString());
    return file.Read(kCwd);
}

// One start and close of the program on this file: read, store what was
// read, write.
QByteArray rewrite(const QByteArray& bytes) {
    writeFile(bytes);
    app::SettingsFile file(settingsPath());
    if (!file.Load()) fail("the program's own file was refused:", file.errorString());
    file.Store(file.Read(kCwd));
    return file.Serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    writeFile(input);
    app::SettingsFile file(settingsPath());
    if (!file.Load()) fail("a readable file was refused:", file.errorString());
    const app::Settings first = file.Read(kCwd);
    if (first.Formulas.size() > app::SettingsFile::kMaxFormulas) fail("more formulas than allowed");
    if (static_cast<std::size_t>(first.Formulas.size()) != first.FormulaColors.size())
        fail("formulas and colours differ in number");
    if (!first.DefExt.startsWith(u'.')) fail("an extension without its dot:", first.DefExt);

    file.Store(first);
    const QByteArray written = file.Serialize();
    const app::Settings second = load(written);
    for (const app::TextSetting& row : app::kTextSettings) same(row.key, first.*row.field, second.*row.field);
    for (const app::NumberSetting& row : app::kNumberSettings) {
        if (!row.written) continue;
        std::visit(
            [&](auto field) {
                if (second.*field != first.*field) fail(row.key, "changed");
            },
            row.field);
    }
    if (second.Formulas.size() != first.Formulas.size()) fail("the number of formulas changed");
    for (qsizetype i = 0; i < first.Formulas.size(); ++i) {
        same("Item", first.Formulas[i], second.Formulas[i]);
        if (second.FormulaColors[static_cast<std::size_t>(i)] != first.FormulaColors[static_cast<std::size_t>(i)])
            fail("a colour changed at", QString::number(i + 1));
    }

    // The first write may tidy a hand-made file (blank lines after its first
    // comment, lines that are no entry); the next start and close of the
    // program must then leave every byte as it is.
    const QByteArray again = rewrite(written);
    if (again != written)
        fail("the file changes from one write to the next:",
             "\n--- once\n" + QString::fromUtf8(written) + "\n--- again\n" + QString::fromUtf8(again));
    return 0;
}
