#pragma once

// The processing log: "processing.log" in the working directory, one
// time-stamped line per event, CR LF line ends, UTF-8, only ever appended.

#include "Clock.h"
#include "app/files/NativeFile.h"

#include <QLocale>
#include <QString>

#include <stdexcept>
#include <string>

namespace app {

// The message names the log file and says why in English, for the log; the
// file and a Russian reason are also kept apart, for a box that names the
// file in its own words.
class LogError : public std::runtime_error {
public:
    // A failure that concerns no file: the message is the reason.
    explicit LogError(const std::string& message)
        : std::runtime_error(message), reason_(QString::fromStdString(message)) {}
    // "<what> \"<path>\": <English reason>"
    LogError(const std::string& what, const QString& path, const FileReason& reason)
        : std::runtime_error(what + " \"" + path.toStdString() + "\": " + reason.english.toStdString()),
          path_(path),
          reason_(reason.russian) {}

    const QString& path() const { return path_; }      // empty when none is concerned
    const QString& reason() const { return reason_; }  // Russian when a file is concerned

private:
    QString path_;
    QString reason_;
};

inline constexpr const char* kLogFileName = "processing.log";

class ProcessingLog {
public:
    explicit ProcessingLog(const Clock& clock = Clock::system(), QLocale locale = QLocale());

    // Opens <directory>/processing.log for appending, creating it when missing.
    void Open(const QString& directory);
    // Opens the given file for appending (Open uses it; tests point it elsewhere).
    void OpenFile(const QString& path);
    // Appends "[" + stamp + "]: " + text + CR LF; throws LogError when the
    // log is closed or the write fails.
    void Write(const std::string& text);
    void Close();

    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.path(); }

    // Short date, then one blank and the long time without a time zone; the
    // date alone at exactly 00:00:00.
    static QString TimeStamp(const QDateTime& when, const QLocale& locale);
    // The regional long time format with its time-zone fields taken out.
    static QString TimeFormatWithoutZone(const QLocale& locale);

private:
    // "[" + stamp + "]: " for now; the stamp of a second is made once.
    QByteArray linePrefix();

    const Clock& clock_;
    QLocale locale_;
    // Whether the stamp shows nothing finer than seconds, so that one made
    // earlier in the same second is still right.
    bool stampBySecond_;
    qint64 prefixSecond_ = 0;
    QByteArray prefix_;  // for prefixSecond_; empty until the first is made
    NativeFile file_;
};

}  // namespace app
