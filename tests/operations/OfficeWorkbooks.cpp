/*
 * Runs a Python script in a child process to make workbooks on disk and to read them back as JSON,
 * and prepares the Qt application and Excel server the tests need. Fixtures builds in a folder of
 * its own process and then renames it, so test processes can share one cache. A failed script run
 * is recorded as a test failure, not thrown, and yields empty output.
 */
#include "OfficeWorkbooks.h"

#include "excel/uno/LibreOfficeServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>

namespace operationstest {

namespace fs = std::filesystem;

namespace {

QByteArray runScript(const QStringList& arguments) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(PLANOGRAM_WORKBOOK_SCRIPT)} + arguments);
    if (!python.waitForFinished(180'000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << "planogram_workbooks.py " << arguments.join(' ').toStdString()
                      << " failed (python3-uno comes with scripts/setup.sh): "
                      << python.readAllStandardError().toStdString();
        return {};
    }
    return python.readAllStandardOutput();
}

}  // namespace

void UseLibreOfficeAsExcel() {
    static int argc = 1;
    static char name[] = "planogram_libreoffice_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    excel::uno::RegisterLibreOfficeServer();
}

fs::path Fixtures() {
    static const fs::path made = [] {
        QFile script(QStringLiteral(PLANOGRAM_WORKBOOK_SCRIPT));
        script.open(QIODevice::ReadOnly);
        const QByteArray hash = QCryptographicHash::hash(script.readAll(), QCryptographicHash::Sha256).toHex();
        // The name carries the first 12 hex digits of the script's SHA-256, so an edited script
        // gets a new folder instead of reusing old workbooks.
        const fs::path dir = fs::path(PLANOGRAM_FIXTURE_CACHE) / ("workbooks-" + hash.left(12).toStdString());
        if (fs::exists(dir / ".complete")) return dir;
        const fs::path partial = dir.string() + ".part" + std::to_string(QCoreApplication::applicationPid());
        fs::remove_all(partial);
        fs::create_directories(partial);
        runScript({QStringLiteral("make"), QString::fromStdString(partial.string())});
        std::ofstream(partial / ".complete") << "made\n";
        std::error_code ec;
        fs::rename(partial, dir, ec);  // another test process may have been first
        if (ec) fs::remove_all(partial);
        return dir;
    }();
    return made;
}

QJsonObject Dump(const std::vector<std::string>& files, bool activeSheet) {
    QStringList arguments{activeSheet ? QStringLiteral("dump-active") : QStringLiteral("dump")};
    for (const std::string& file : files) arguments << QString::fromStdString(file);
    // Empty output parses to an empty object, so after a failed script run each lookup by file
    // name finds nothing.
    return QJsonDocument::fromJson(runScript(arguments)).object();
}

}  // namespace operationstest
