#pragma once

// The sample shop as a new user gets it: made afresh by
// scripts/sample-shop.sh, then opened in the program's window.

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace sampleshop {

// Receives the results that the window hands to the shell to open, in place
// of the desktop's default program.
class ShellRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

// Makes the sample shop in dir with the dates written as under the region
// locale (a POSIX locale name such as ru_RU.UTF-8). Empty when it worked,
// otherwise what the script said.
inline QString MakeSampleShop(const QString& dir, const QString& locale) {
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), QStringLiteral(PLANOGRAM_BUILD_DIR));
    env.insert(QStringLiteral("LC_ALL"), locale);
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(SAMPLE_SHOP_SCRIPT), {dir});
    if (!script.waitForFinished(180'000)) return QStringLiteral("scripts/sample-shop.sh did not finish");
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return QString::fromUtf8(script.readAllStandardError());
    return {};
}

}  // namespace sampleshop
