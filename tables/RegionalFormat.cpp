#include "RegionalFormat.h"

#include "excel/Paths.h"

#include <QCalendar>
#include <QString>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

namespace tables {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The whole number, or nothing when the text is not one or out of range.
template <class Integer>
std::optional<Integer> parseWhole(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    // Digits only from here to the end; from_chars alone would stop early
    // and take "12abc" as 12.
    for (std::size_t k = i; k < text.size(); ++k)
        if (!isDigit(text[k])) return std::nullopt;
    // Magnitudes are read unsigned so that the most negative value parses.
    using Unsigned = std::make_unsigned_t<Integer>;
    Unsigned magnitude = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    const auto limit = static_cast<Unsigned>(std::numeric_limits<Integer>::max());
    if (negative) {
        if (magnitude > limit + 1) return std::nullopt;
        return static_cast<Integer>(Unsigned{0} - magnitude);  // modular, exact in range
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<Integer>(magnitude);
}

QDate fromSerial(double serial) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(serial))); }

// A run of "yy" that is not part of "yyyy" in a Qt date format.
bool hasTwoDigitYear(const QString& format) {
    return format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"));
}

}  // namespace

excel::TextFormat RegionalTextFormat(const QLocale& locale) {
    excel::TextFormat format;
    format.decimalSeparator = locale.decimalPoint().toStdString();
    format.formatDate = [locale](double serial) -> std::string {
        if (!std::isfinite(serial)) return excel::FormatNumber(serial);
        const QDate date = fromSerial(serial);
        if (!date.isValid()) return excel::FormatNumber(serial);
        return FormatShortDate(date, locale);
    };
    return format;
}

std::int32_t ParseInt32(const std::string& text) { return parseWhole<std::int32_t>(text).value_or(0); }

std::int64_t ParseCode(const std::string& text) { return parseWhole<std::int64_t>(text).value_or(0); }

GoodsCode ReadGoodsCode(const std::string& cellText) {
    // Blanks around a code are no part of it: "105 " is the code 105.
    std::string code = excel::TrimControl(cellText);
    if (const std::optional<std::int64_t> number = parseWhole<std::int64_t>(code)) return *number;
    return GoodsCode::OfText(std::move(code));
}

double ParsePrice(const std::string& text, const QLocale& locale) {
    const std::string separator = locale.decimalPoint().toStdString();
    std::size_t first = 0;
    std::size_t last = text.size();
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;

    // Rewrite into the C form that from_chars reads, checking the grammar
    // on the way: [sign] digits [separator digits] [e [sign] digits].
    std::string plain;
    std::size_t i = first;
    if (i < last && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') plain += '-';
        ++i;
    }
    int mantissaDigits = 0;
    while (i < last && isDigit(text[i])) {
        plain += text[i++];
        ++mantissaDigits;
    }
    if (!separator.empty() && i + separator.size() <= last && text.compare(i, separator.size(), separator) == 0) {
        plain += '.';
        i += separator.size();
        while (i < last && isDigit(text[i])) {
            plain += text[i++];
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return 0;
    if (i < last && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < last && (text[i] == '+' || text[i] == '-')) plain += text[i++];
        int exponentDigits = 0;
        while (i < last && isDigit(text[i])) {
            plain += text[i++];
            ++exponentDigits;
        }
        if (exponentDigits == 0) return 0;
    }
    if (i != last) return 0;

    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value)) return 0;
    return value;
}

std::string FormatShortDate(const QDate& date, const QLocale& locale) {
    return locale.toString(date, QLocale::ShortFormat).toStdString();
}

QDate ParseShortDate(const std::string& text, const QLocale& locale) {
    const QString caption = QString::fromStdString(text);
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QDate date;
    if (!hasTwoDigitYear(format)) {
        date = locale.toDate(caption, format);
    } else {
        // Qt reads "yy" as 1900 to 1999, and then rejects 29 February of "00"
        // (1900 was no leap year). The Julian calendar has that day, and its
        // leap years agree with the Gregorian ones from 1901 to 2099, so the
        // fields are read there and the century is chosen here.
        const QCalendar julian(QCalendar::System::Julian);
        const QDate read = locale.toDate(caption, format, julian);
        if (read.isValid()) {
            const QCalendar::YearMonthDay parts = julian.partsFromDate(read);
            const int twoDigits = parts.year % 100;
            const int year = twoDigits < 50 ? 2000 + twoDigits : 1900 + twoDigits;
            date = QDate(year, parts.month, parts.day);
        }
    }
    if (!date.isValid()) throw ConversionError("'" + text + "' is not a valid date");
    return date;
}

std::string DatedWorkbookName(const std::string& directory, const std::string& dateText, const std::string& extension) {
#ifdef _WIN32
    const char separator = '\\';
#else
    // A backslash is an ordinary file-name character here.
    const char separator = '/';
#endif
    return directory + separator + dateText + extension;
}

std::string FindDatedWorkbook(const std::string& directory, const std::string& dateText, const std::string& extension) {
    const std::string name = DatedWorkbookName(directory, dateText, extension);
#ifndef _WIN32
    if (excel::KindOfPath(name) != excel::PathKind::Missing) return name;
    const std::filesystem::path path = excel::Utf8Path(name);
    const std::string wanted = excel::PathUtf8(path.filename());
    if (wanted.empty()) return name;
    const QString wantedText = QString::fromStdString(wanted);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string entryName = excel::PathUtf8(entry->path().filename());
        if (QString::fromStdString(entryName).compare(wantedText, Qt::CaseInsensitive) != 0) continue;
        std::error_code typeError;
        if (!entry->is_regular_file(typeError)) continue;
        if (found.empty() || entryName < found) found = std::move(entryName);
    }
    // Only the name's last part is replaced: the folder stays as typed.
    if (!found.empty()) return name.substr(0, name.size() - wanted.size()) + found;
#endif
    return name;
}

}  // namespace tables
