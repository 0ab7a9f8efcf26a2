#include "ProcessingLog.h"

#include <QDir>

namespace app {

namespace {

QByteArray prefixFor(const QDateTime& when, const QLocale& locale) {
    return "[" + ProcessingLog::TimeStamp(when, locale).toUtf8() + "]: ";
}

// Milliseconds count down before 1970 as well: the second of -1 ms is -1.
qint64 secondOf(qint64 msecs) { return msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000; }

}  // namespace

ProcessingLog::ProcessingLog(const Clock& clock, QLocale locale)
    : clock_(clock),
      locale_(std::move(locale)),
      // Milliseconds ("z") would change within a second; so might any
      // quoted letter z, which is rare enough to just go without the cache.
      stampBySecond_(!TimeFormatWithoutZone(locale_).contains(u'z', Qt::CaseInsensitive)) {}

void ProcessingLog::Open(const QString& directory) {
    OpenFile(QDir(directory).filePath(QString::fromLatin1(kLogFileName)));
}

void ProcessingLog::OpenFile(const QString& path) {
    Close();
    // Append only: the lines of earlier runs are never rewritten.
    if (!file_.Open(path, NativeFile::Mode::Append))
        throw LogError("Cannot open log file", path, DescribeSystemError(file_.error()));
}

void ProcessingLog::Write(const std::string& text) {
    if (!file_.isOpen()) throw LogError("The log file is not open");
    QByteArray line = linePrefix();
    line += QByteArray::fromStdString(text);
    line += "\r\n";
    // Each line goes to the system at once, so that a crash loses nothing
    // that was logged before it.
    if (!file_.Write(line))
        throw LogError("Cannot write to log file", file_.path(), DescribeSystemError(file_.error()));
}

QByteArray ProcessingLog::linePrefix() {
    // The local time and its text cost a few microseconds a line, which a
    // report of 40,000 changed goods feels; most lines share their second.
    const qint64 msecs = clock_.msecsSinceEpoch();
    // Exactly on a second the stamp may be midnight's, the date alone, which
    // the rest of that second must not share.
    if (!stampBySecond_ || msecs % 1000 == 0) return prefixFor(clock_.now(), locale_);
    const qint64 second = secondOf(msecs);
    if (prefix_.isEmpty() || second != prefixSecond_) {
        prefixSecond_ = second;
        prefix_ = prefixFor(clock_.now(), locale_);
    }
    return prefix_;
}

void ProcessingLog::Close() {
    if (file_.isOpen()) file_.Close();
}

QString ProcessingLog::TimeFormatWithoutZone(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        result += c;
    }
    return result.simplified();
}

QString ProcessingLog::TimeStamp(const QDateTime& when, const QLocale& locale) {
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    const QTime time = when.time();
    if (time == QTime(0, 0)) return date;  // exactly midnight, to the millisecond
    return date + u' ' + locale.toString(time, TimeFormatWithoutZone(locale));
}

}  // namespace app
