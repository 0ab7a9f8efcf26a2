#pragma once

// The window's stored values and, one row each, where settings.ini keeps
// them. SettingsFile reads and writes by these rows and the window copies
// its edit boxes in and out by them, so a new setting is its member here
// and its row (and the control, if the window shows it).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <variant>
#include <vector>

namespace app {

// The values, defaults filled in when read.
struct Settings {
    QString Planogram;
    QString Sklad;
    QString Price;
    QString DefExt;  // default extension of the save dialog, dot included
    QString ResultPlanogram;
    QString ResultSklad;
    QString ResultRange;
    QString Dir;
    QString DirReport;
    int DefExtHistory = 1;  // as stored; the window decides which values select an entry
    QStringList Formulas;
    std::vector<std::int32_t> FormulaColors;  // one per formula
    // [Options] KeepOfficeReady: a spreadsheet server waits for the next
    // click. Read only: the user sets it by hand, the program never writes it.
    bool KeepOfficeReady = true;
};

// What a missing text key gives, for the working directory cwd.
struct TextDefault {
    enum class Kind {
        Folder,      // cwd
        InFolder,    // cwd, a separator and `text`
        ResultFile,  // cwd, a separator, `text` and the stored DefExt
        Extension,   // `text`; a stored value gets a dot in front too
    };
    Kind kind;
    const char* text = "";
};

struct TextSetting {
    const char* section;
    const char* key;
    TextDefault fallback;
    QString Settings::*field;
    const char* box;  // the edit box that shows it, by its design name; nullptr: none
};

// A decimal integer; one that is not reads as the default. A flag is one
// that is not 0.
struct NumberSetting {
    const char* section;
    const char* key;
    std::int32_t fallback;
    std::variant<int Settings::*, bool Settings::*> field;
    bool written;  // false: set by hand only
};

// In the writing order: a new file holds each section's keys in this order,
// the sections in the order they first appear. The number keys follow the
// text keys of their section; the formula list comes last.
inline constexpr TextSetting kTextSettings[] = {
    {"Open", "Planogram", {TextDefault::Kind::InFolder}, &Settings::Planogram, "E_planogram"},
    {"Open", "Sklad", {TextDefault::Kind::InFolder}, &Settings::Sklad, "E_sklad"},
    {"Open", "Dir", {TextDefault::Kind::Folder}, &Settings::Dir, "E_dirData"},
    {"Open", "DirReport", {TextDefault::Kind::Folder}, &Settings::DirReport, "E_dirData2"},
    {"Open", "Price", {TextDefault::Kind::InFolder}, &Settings::Price, "E_price"},
    {"Save",
     "ResultPlanogram",
     {TextDefault::Kind::ResultFile, "ResultPlanogramm"},
     &Settings::ResultPlanogram,
     "E_result"},
    {"Save", "ResultSklad", {TextDefault::Kind::ResultFile, "ResultSklad"}, &Settings::ResultSklad, "E_resultList"},
    {"Save", "ResultRange", {TextDefault::Kind::ResultFile, "ResultRange"}, &Settings::ResultRange, "E_resultRange"},
    {"Save", "DefExt", {TextDefault::Kind::Extension, "xlsx"}, &Settings::DefExt, nullptr},
};

inline constexpr NumberSetting kNumberSettings[] = {
    {"Open", "DefExtHistory", 1, &Settings::DefExtHistory, true},
    {"Options", "KeepOfficeReady", 1, &Settings::KeepOfficeReady, false},
};

// [Formula]: "Count", then "Item" and "Color" with the line number from 1.
inline constexpr const char* kFormulaSection = "Formula";

}  // namespace app
