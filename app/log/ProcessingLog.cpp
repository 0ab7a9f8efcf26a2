#include "ProcessingLog.h"

#include <QDir>

namespace app {

ProcessingLog::ProcessingLog(const Clock& clock, QLocale locale) : clock_(clock), locale_(std::move(locale)) {}

void ProcessingLog::Open(const QString& directory) {
    OpenFile(QDir(directory).filePath(QString::fromLatin1(kLogFileName)));
}

void ProcessingLog::OpenFile(const QString& path) {
    Close();
    file_.setFileName(path);
    // Append only: the lines of earlier runs are never rewritten.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append))
        throw LogError("Cannot open log file", path, file_.errorString());
}

void ProcessingLog::Write(const std::string& text) {
    if (!file_.isOpen()) throw LogError("The log file is not open");
    const QByteArray line = FormatLine(clock_.now(), locale_, text);
    // Each line goes to the disk at once, so that a crash loses nothing that
    // was logged before it.
    if (file_.write(line) != line.size() || !file_.flush())
        throw LogError("Cannot write to log file", file_.fileName(), file_.errorString());
}

void ProcessingLog::Close() {
    if (file_.isOpen()) file_.close();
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

QByteArray ProcessingLog::FormatLine(const QDateTime& when, const QLocale& locale, const std::string& text) {
    QByteArray line = "[" + TimeStamp(when, locale).toUtf8() + "]: ";
    line += QByteArray::fromStdString(text);
    line += "\r\n";
    return line;
}

}  // namespace app
