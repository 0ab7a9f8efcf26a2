#pragma once

// "settings.ini" in the working directory: the paths, the extension choice,
// the save dialog's default extension and the formula list with its colours.
// No widgets here: the window copies these values into its controls.

#include "app/Settings.h"
#include "app/files/SystemError.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace app {

inline constexpr const char* kSettingsFileName = "settings.ini";

class SettingsFile {
public:
    // "Count" above this is taken as damage: the list is cut there, so that
    // a broken file can neither exhaust memory nor stall the start.
    static constexpr int kMaxFormulas = 10000;
    static constexpr std::int32_t kDefaultColor = 0xFFFF;  // yellow

    explicit SettingsFile(QString path);
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // What a Save() that failed left on the disk.
    enum class Left {
        PreviousFile,  // the file as it was before, every value whole
        NoFile,        // there was none, and none was made
        DamagedFile,   // written in place, and the old bytes could not be put back
    };

    const QString& path() const { return path_; }
    // Why the last Load(), Save() or Rewrite() failed, for the log.
    QString errorString() const { return error_.english; }
    // The same, for the log and for a box.
    const FileReason& errorReason() const { return error_; }
    Left left() const { return left_; }

    // Reads the file into memory; a missing file reads as empty. False when
    // the file is there but cannot be read (the document then stays empty).
    bool Load();

    // The stored values, with the defaults for the working directory `cwd`
    // (no separator at its end) where a key is missing.
    Settings Read(const QString& cwd) const;

    // Puts the values into the document in the writing order: a key present
    // keeps its place, a new key goes to the end of its section; every other
    // section, key and comment stays. A line break in a value is written as
    // a blank, so that no value can break the file's lines.
    void Store(const Settings& settings);

    // Writes the document to a new file beside the old one and puts it in the
    // old one's place only when every byte is written and on the disk: a
    // crash or a full disk leaves the previous file as it was. Where no new
    // file can be made beside it (a folder that takes no new files), the old
    // file is written over in place, its room taken first, so that a full
    // disk leaves it whole there too. False, with errorString() and left(),
    // when neither works.
    bool Save();

    // What the window does at close: reads the file again as it is now, so
    // that whatever other programs added since Load() stays, stores
    // `settings` and saves. False, with errorString(), when the file can no
    // longer be read (it is then left alone) or cannot be written.
    bool Rewrite(const Settings& settings);

    // The document as Save() writes it.
    QByteArray Serialize() const;

    // Colour texts: hexadecimal without prefix, 32 bits ("FFFFFFFF" is -1);
    // anything else reads as kDefaultColor. Written upper-case, at least six digits.
    static std::int32_t ParseColor(const QString& text);
    static QString FormatColor(std::int32_t color);
    // A decimal 32-bit integer with an optional sign, or nothing.
    static std::optional<std::int32_t> ParseDecimal(const QString& text);

private:
    struct Document;

    bool saveInPlace(const QString& target, const QByteArray& data, SystemError whyNotBeside);
    bool fail(SystemError code, Left left);

    QString path_;
    FileReason error_;
    Left left_ = Left::PreviousFile;
    std::unique_ptr<Document> doc_;
};

// cwd joined with a name by the platform's separator; an empty name gives cwd
// with one separator at its end.
QString JoinPath(const QString& cwd, const QString& name);

}  // namespace app
