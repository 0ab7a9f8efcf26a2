#include "SettingsFile.h"

#include "app/files/NativeFile.h"

// SimpleIni on narrow UTF-8 text with no character conversion: every byte of
// a value goes through unchanged. Debian builds the implementation into a
// library of its own converter; this file takes it from the header instead.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace app {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool isCommentStart(char c) { return c == ';' || c == '#'; }

// The first character of a line after the blanks that SimpleIni skips (no
// other white space), or 0 for a blank line.
char firstNonBlank(const QByteArray& line) {
    for (const char c : line)
        if (c != ' ' && c != '\t') return c;
    return 0;
}

// The lines as SimpleIni reads them: CR LF, CR and LF each end a line. No
// empty line follows the last line end.
QList<QByteArray> splitLines(const QByteArray& data) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = start;
        while (end < data.size() && data[end] != '\r' && data[end] != '\n') ++end;
        lines.append(data.mid(start, end - start));
        if (end < data.size() && data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

// SimpleIni keeps a comment only when an entry follows it (or when it opens
// the file); comment lines after the last entry would be dropped on writing.
// They are kept aside here and written back at the end, with the line end
// that SimpleIni writes everywhere else (CR LF on Windows), whichever the
// file had.
QByteArray trailingComments(const QByteArray& data, bool fileComment) {
    const QList<QByteArray> lines = splitLines(data);
    qsizetype start = lines.size();
    while (start > 0) {
        const char first = firstNonBlank(lines[start - 1]);
        if (first != 0 && !isCommentStart(first)) break;
        --start;
    }
    if (start == 0 && fileComment) {
        // Only comments: the first block stays as the file's own comment.
        while (start < lines.size() && !lines[start].isEmpty() && isCommentStart(lines[start].front())) ++start;
    }
    while (start < lines.size() && !isCommentStart(firstNonBlank(lines[start]))) ++start;
    QByteArray out;
    for (qsizetype i = start; i < lines.size(); ++i) out += lines[i] + SI_NEWLINE_A;
    return out;
}

// SimpleIni takes the text after a "[" that is not closed on its line as the
// name of the section of the keys that follow, line breaks and all: those
// keys are lost to the program (a [Formula] after such a line no longer
// reads) and the file changes at every write. Such a line becomes a comment,
// so that it stays in the file and the keys after it keep their section.
QByteArray commentOutUnclosedSections(const QByteArray& data) {
    QByteArray out;
    out.reserve(data.size());
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = start;
        while (end < data.size() && data[end] != '\r' && data[end] != '\n') ++end;
        const QByteArray line = data.mid(start, end - start);
        qsizetype first = 0;
        while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
        if (first < line.size() && line[first] == '[' && !line.contains(']')) out += ';';
        out += line;
        while (end < data.size() && (data[end] == '\r' || data[end] == '\n')) out += data[end++];
        start = end;
    }
    return out;
}

// The keys above the first section line, and those of a "[]" line, are
// written without a section line: a comment on "[]" reads back as the first
// key's, and a "[]" with no keys as nothing but blank lines, so the file
// would change at every write. Both are settled here as the next read would
// settle them.
void settleHeaderlessSection(CSimpleIniA& ini) {
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    const auto section =
        std::find_if(sections.begin(), sections.end(), [](const CSimpleIniA::Entry& e) { return *e.pItem == 0; });
    if (section == sections.end()) return;
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys("", keys);
    if (keys.empty()) {
        ini.Delete("", nullptr);
        return;
    }
    if (!section->pComment) return;

    // A comment is only set when its entry is made: the keys are made again.
    struct Entry {
        std::string key, value, comment;
    };
    std::vector<Entry> entries;
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const CSimpleIniA::Entry& key : keys)
        entries.push_back({key.pItem, ini.GetValue("", key.pItem, ""), key.pComment ? key.pComment : ""});
    std::string& first = entries.front().comment;
    first = first.empty() ? std::string(section->pComment) : section->pComment + std::string("\n") + first;
    ini.Delete("", nullptr);
    for (const Entry& e : entries)
        ini.SetValue("", e.key.c_str(), e.value.c_str(), e.comment.empty() ? nullptr : e.comment.c_str());
}

}  // namespace

struct SettingsFile::Document {
    Document() {
        ini.SetSpaces(false);
        ini.SetMultiLine(false);
        ini.SetMultiKey(false);
    }
    CSimpleIniA ini;
    bool bom = false;
    bool fileComment = false;
    QByteArray trailing;

    QString text(const char* section, const QString& key, const QString& fallback) const {
        const char* value = ini.GetValue(section, key.toUtf8().constData(), nullptr);
        return value ? QString::fromUtf8(value) : fallback;
    }
    std::int32_t integer(const char* section, const char* key, std::int32_t fallback) const {
        const char* value = ini.GetValue(section, key, nullptr);
        if (!value) return fallback;
        return ParseDecimal(QString::fromUtf8(value)).value_or(fallback);
    }
    void set(const char* section, const QString& key, const QString& value) {
        // An edit box takes a pasted line break; written as it is, it would end
        // the value and turn the rest into keys or sections of their own.
        QByteArray bytes = value.toUtf8();
        bytes.replace('\r', ' ').replace('\n', ' ');
        ini.SetValue(section, key.toUtf8().constData(), bytes.constData());
    }
};

SettingsFile::SettingsFile(QString path) : path_(std::move(path)), doc_(std::make_unique<Document>()) {}

SettingsFile::~SettingsFile() = default;

bool SettingsFile::Load() {
    doc_ = std::make_unique<Document>();
    error_ = {};
    if (!QFile::exists(path_)) return true;
    NativeFile file;
    QByteArray data;
    if (!file.Open(path_, NativeFile::Mode::Read) || !file.ReadAll(data)) return fail(file.error(), Left::PreviousFile);
    // A NUL byte would end SimpleIni's reading there and lose the rest of the
    // file at the next write (half-written blocks read back as zeros).
    data.replace('\0', QByteArray());
    // SimpleIni would take a second mark as its own; one is written back.
    while (data.startsWith(kUtf8Bom)) {
        doc_->bom = true;
        data.remove(0, kUtf8Bom.size());
    }
    data = commentOutUnclosedSections(data);
    if (doc_->ini.LoadData(data.constData(), static_cast<size_t>(data.size())) < 0) {
        doc_ = std::make_unique<Document>();
        error_ = {QStringLiteral("out of memory"), QStringLiteral("недостаточно памяти")};
        return false;
    }
    // SimpleIni takes the comment lines that open the file as the file's own
    // comment, and only those.
    doc_->fileComment = !data.isEmpty() && isCommentStart(data.front());
    settleHeaderlessSection(doc_->ini);
    doc_->trailing = trailingComments(data, doc_->fileComment);
    return true;
}

namespace {

QString textDefault(const TextDefault& fallback, const QString& cwd, const Settings& read) {
    const QString text = QString::fromUtf8(fallback.text);
    switch (fallback.kind) {
    case TextDefault::Kind::Folder: return cwd;
    case TextDefault::Kind::InFolder: return JoinPath(cwd, text);
    case TextDefault::Kind::ResultFile: return JoinPath(cwd, text + read.DefExt);
    case TextDefault::Kind::Extension: break;
    }
    return text;
}

}  // namespace

Settings SettingsFile::Read(const QString& cwd) const {
    const Document& d = *doc_;
    Settings s;
    // The result paths' defaults take the extension as read.
    for (const bool resultFiles : {false, true}) {
        for (const TextSetting& row : kTextSettings) {
            if ((row.fallback.kind == TextDefault::Kind::ResultFile) != resultFiles) continue;
            QString& value = s.*row.field;
            value = d.text(row.section, QString::fromUtf8(row.key), textDefault(row.fallback, cwd, s));
            if (row.fallback.kind == TextDefault::Kind::Extension && !value.startsWith(u'.')) value.prepend(u'.');
        }
    }
    for (const NumberSetting& row : kNumberSettings) {
        const std::int32_t value = d.integer(row.section, row.key, row.fallback);
        std::visit([&](auto field) { s.*field = static_cast<std::remove_reference_t<decltype(s.*field)>>(value); },
                   row.field);
    }

    // A negative count has no formulas; an absurd one is cut (see kMaxFormulas).
    const std::int32_t count = std::clamp(d.integer(kFormulaSection, "Count", 0), 0, kMaxFormulas);
    s.Formulas.reserve(count);
    s.FormulaColors.reserve(static_cast<size_t>(count));
    for (int n = 1; n <= count; ++n) {
        s.Formulas.append(d.text(kFormulaSection, "Item" + QString::number(n), QString()));
        s.FormulaColors.push_back(
            ParseColor(d.text(kFormulaSection, "Color" + QString::number(n), QStringLiteral("00FFFF"))));
    }
    return s;
}

void SettingsFile::Store(const Settings& s) {
    Document& d = *doc_;
    for (const TextSetting& row : kTextSettings) d.set(row.section, QString::fromUtf8(row.key), s.*row.field);
    for (const NumberSetting& row : kNumberSettings) {
        if (!row.written) continue;
        std::visit([&](auto field) { d.set(row.section, QString::fromUtf8(row.key), QString::number(s.*field)); },
                   row.field);
    }

    d.set(kFormulaSection, QStringLiteral("Count"), QString::number(s.Formulas.size()));
    for (qsizetype i = 0; i < s.Formulas.size(); ++i) {
        const QString n = QString::number(i + 1);
        const auto index = static_cast<size_t>(i);
        const std::int32_t color = index < s.FormulaColors.size() ? s.FormulaColors[index] : kDefaultColor;
        d.set(kFormulaSection, "Item" + n, s.Formulas[i]);
        d.set(kFormulaSection, "Color" + n, FormatColor(color));
    }
}

QByteArray SettingsFile::Serialize() const {
    std::string text;
    doc_->ini.Save(text, false);
    // The first line must read back as it is written. Without a file comment,
    // SimpleIni writes the first section's comment there, which the next read
    // takes for the file comment (and writes blank lines after it); a key
    // name that starts with the bytes of a byte order mark would lose them.
    // A blank line first keeps both as they are.
    if (!text.empty() &&
        ((!doc_->fileComment && isCommentStart(text.front())) || text.starts_with(kUtf8Bom.constData())))
        text.insert(0, SI_NEWLINE_A);
    QByteArray out = doc_->bom ? kUtf8Bom : QByteArray();
    out += QByteArray::fromStdString(text);
    if (!doc_->trailing.isEmpty()) {
        if (!out.isEmpty() && !out.endsWith('\n')) out += SI_NEWLINE_A;
        out += doc_->trailing;
    }
    return out;
}

bool SettingsFile::fail(SystemError code, Left left) {
    error_ = DescribeSystemError(code);
    left_ = left;
    return false;
}

namespace {

// The file a link leads to, as QSaveFile finds it: the link stays a link.
QString linkTarget(const QString& path) {
    QFileInfo info(path);
    int depth = 128;
    while (--depth > 0 && info.isSymLink()) info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : path;
}

// A new file beside `target`, under a name nobody uses.
bool createBeside(const QString& target, NativeFile& file, QString& name) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 32; ++attempt) {
        name = target + u'.';
        for (int i = 0; i < 6; ++i) name += QChar(kLetters[QRandomGenerator::global()->bounded(36)]);
        if (file.Open(name, NativeFile::Mode::CreateNew)) return true;
        if (!IsNameTaken(file.error())) return false;
    }
    return false;
}

}  // namespace

bool SettingsFile::Save() {
    error_ = {};
    left_ = Left::PreviousFile;
    const QByteArray data = Serialize();
    const QString target = linkTarget(path_);
    const QFileInfo existing(target);
    const Left nothingDone = existing.exists() ? Left::PreviousFile : Left::NoFile;
    // The rename would replace a file its owner made read-only.
    if (existing.exists() && !existing.isWritable()) return fail(AccessDeniedError(), nothingDone);

    NativeFile file;
    QString temporary;
    if (!createBeside(target, file, temporary)) return saveInPlace(target, data, file.error());
    // The old file's rights, before a byte of it is in the new one.
    if (existing.exists()) QFile::setPermissions(temporary, existing.permissions());
    // Each step is checked before the new file takes the old one's place:
    // a full disk may show at the write, at the sync or only at the close.
    SystemError why = 0;
    if (!file.Write(data) || !file.Sync()) why = file.error();
    if (!file.Close() && why == 0) why = file.error();
    if (why == 0 && NativeFile::Rename(temporary, target, why)) return true;
    NativeFile::Remove(temporary);
    return fail(why, nothingDone);
}

// The user may be allowed to change settings.ini but not to create files in
// its folder; without this every close would fail there. The file is not cut
// first: it grows to the new size before anything in it is overwritten (blank
// lines, which read as nothing), so that a full disk fails the save while
// the old values are still there; a later failure puts the old bytes back.
bool SettingsFile::saveInPlace(const QString& target, const QByteArray& data, SystemError whyNotBeside) {
    if (!QFileInfo::exists(target)) return fail(whyNotBeside, Left::NoFile);
    NativeFile file;
    QByteArray old;
    // Only the bytes it says it has: a device would give zeros for ever.
    if (!file.Open(target, NativeFile::Mode::Update) || !file.ReadStart(old, file.size()))
        return fail(file.error(), Left::PreviousFile);
    if (old == data) return true;
    if (data.size() > old.size() && !file.WriteAt(old.size(), QByteArray(data.size() - old.size(), '\n'))) {
        const SystemError why = file.error();
        file.Resize(old.size());
        return fail(why, Left::PreviousFile);
    }
    if (file.WriteAt(0, data) && file.Resize(data.size()) && file.Sync() && file.Close()) return true;
    const SystemError why = file.error();
    if (!file.isOpen()) file.Open(target, NativeFile::Mode::Update);
    const bool restored = file.isOpen() && file.WriteAt(0, old) && file.Resize(old.size()) && file.Sync();
    return fail(why, restored ? Left::PreviousFile : Left::DamagedFile);
}

bool SettingsFile::Rewrite(const Settings& settings) {
    if (!Load()) return false;  // left() is PreviousFile
    Store(settings);
    return Save();
}

std::int32_t SettingsFile::ParseColor(const QString& text) {
    const QString digits = text.trimmed();
    if (digits.isEmpty()) return kDefaultColor;
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = 0;
        if (u >= u'0' && u <= u'9') digit = u - u'0';
        else if (u >= u'a' && u <= u'f') digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F') digit = u - u'A' + 10;
        else return kDefaultColor;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > std::numeric_limits<std::uint32_t>::max()) return kDefaultColor;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

QString SettingsFile::FormatColor(std::int32_t color) {
    return QStringLiteral("%1").arg(static_cast<std::uint32_t>(color), 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<std::int32_t> SettingsFile::ParseDecimal(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    if (i == t.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return std::nullopt;
        value = value * 10 + (t[i].unicode() - u'0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

QString JoinPath(const QString& cwd, const QString& name) {
    const QChar separator = QDir::separator();
    if (cwd.endsWith(separator)) return cwd + name;
    return cwd + separator + name;
}

}  // namespace app
