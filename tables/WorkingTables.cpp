#include "WorkingTables.h"

#include <stdexcept>
#include <string>

namespace tables {

namespace {

// Per-date totals are 32-bit sums of 32-bit counts; they wrap rather than
// overflow into undefined behaviour.
std::int32_t addWrapping(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

QString LowerCase(const QString& text) {
    // Written in place over a copy: simple case pairs lie in the same plane,
    // so a character and its lower case take as many UTF-16 units. Names are
    // mostly ASCII and Cyrillic, whose lookups are the cheap ones.
    QString result = text;
    QChar* out = result.data();
    const qsizetype size = result.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = out[i].unicode();
        if (unit < 0x80) {
            if (unit >= u'A' && unit <= u'Z') out[i] = QChar(static_cast<char16_t>(unit + (u'a' - u'A')));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && out[i + 1].isLowSurrogate()) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(out[i], out[i + 1]));
            if (QChar::requiresSurrogates(lower)) {
                out[i] = QChar(QChar::highSurrogate(lower));
                out[i + 1] = QChar(QChar::lowSurrogate(lower));
            }
            ++i;
        } else {
            const char32_t lower = QChar::toLower(char32_t{unit});
            if (!QChar::requiresSurrogates(lower)) out[i] = QChar(static_cast<char16_t>(lower));
        }
    }
    return result;
}

std::int32_t WorkingTables::FindGoodsByCode(const GoodsCode& code) const { return SklList.Find(code); }

std::int32_t WorkingTables::FindGoodsByName(const QString& name) const { return findGoodsByName(name, false); }

std::int32_t WorkingTables::FindGoodsInStock(const QString& name) const { return findGoodsByName(name, true); }

std::int32_t WorkingTables::findGoodsByName(const QString& name, bool inStockOnly) const {
    if (SklList.empty()) return -1;
    const QString lowered = LowerCase(name);
    if (lowered.isEmpty()) return -1;
    for (std::int32_t i = 0; i < SklList.size(); ++i)
        if ((!inStockOnly || SklList[i].Count > 0) && SklList[i].Key.contains(lowered)) return i;
    return -1;
}

std::int32_t WorkingTables::FindRange(const GoodsCode& code) const { return RangeList.Find(code); }

bool WorkingTables::RangeComputed() const {
    // SetDayChange never stores the totals code, so only ComputeRanges puts
    // it last.
    return !RangeList.empty() && RangeList[RangeList.size() - 1].Code == kTotalsCode;
}

void WorkingTables::ClearRanges() {
    RangeList.Clear();
    RangeReady = false;
}

void WorkingTables::SetPrice(const GoodsCode& code, double price) {
    if (price == 0) return;
    std::int32_t index = FindGoodsByCode(code);
    if (index < 0) {
        SklInfo entry;
        entry.Code = code;
        index = SklList.Append(std::move(entry));
    }
    SklList[index].Price = price;
}

std::int32_t WorkingTables::SetDayChange(std::int32_t count, const GoodsCode& code) {
    // A sales row may carry any number; -1 must not become a second record
    // with the totals record's code, which would then be counted as goods.
    if (code == kTotalsCode) return -1;
    if (DayIndex < 0 || DayIndex >= DayCount)
        throw std::logic_error("day index " + std::to_string(DayIndex) + " outside a range of " +
                               std::to_string(DayCount) + " dates");
    const auto slot = static_cast<std::size_t>(DayIndex);
    const std::int32_t found = findDayChangeRecord(code);
    if (found >= 0) {
        RangeList[found].DayChanges.at(slot) = count;
        return lastDayChange_ = found;
    }
    RangeInfo record;
    record.Code = code;
    record.DayChanges.assign(static_cast<std::size_t>(DayCount), 0);
    record.DayChanges[slot] = count;
    return lastDayChange_ = RangeList.Append(std::move(record));
}

std::int32_t WorkingTables::findDayChangeRecord(const GoodsCode& code) const {
    // With every code once, a record of the code is the first one of it.
    const std::int32_t next = lastDayChange_ + 1;
    if (next > 0 && next < RangeList.size() && !RangeList.HasRepeatedCodes() && RangeList[next].Code == code)
        return next;
    return FindRange(code);
}

double WorkingTables::priceOf(const GoodsCode& code) const {
    const std::int32_t index = FindGoodsByCode(code);
    return index < 0 ? 0.0 : SklList[index].Price;
}

void WorkingTables::ComputeRanges(ProgressBar& progress) {
    const std::int32_t n = DayCount;
    if (RangeReady || n < 2) return;
    const auto days = static_cast<std::size_t>(n);

    RangeInfo totalsRecord;
    totalsRecord.Code = kTotalsCode;
    totalsRecord.DayChanges.assign(days, 0);
    totalsRecord.DayValues.assign(days, DayInfo{1.0, 0.0});
    totalsRecord.SoldTotal = 0;
    totalsRecord.LastCountRatio = 1;
    totalsRecord.SalesRatio = 1;
    const std::int32_t t = RangeList.Append(std::move(totalsRecord));
    RangeInfo& totals = RangeList[t];

    progress.SetMax(2);
    progress.SetPosition(1);

    // First pass: sold values per date and their sums. The totals record
    // comes last, when its per-date sums are complete; it has no goods entry
    // and is never looked up.
    for (std::int32_t i = 0; i < t; ++i) {
        RangeInfo& record = RangeList[i];
        record.DayValues.resize(days);
        const double price = priceOf(record.Code);
        record.Price = price;
        record.SoldTotal = 0;
        for (std::size_t j = 0; j < days; ++j) {
            const std::int32_t count = record.DayChanges.at(j);
            totals.DayChanges[j] = addWrapping(totals.DayChanges[j], count);
            const double sold = count * price;
            record.DayValues[j].SoldValue = sold;
            totals.DayValues[j].SoldValue += sold;
            record.SoldTotal += sold;
        }
    }
    totals.SoldTotal = 0;
    for (std::size_t j = 0; j < days; ++j) totals.SoldTotal += totals.DayValues[j].SoldValue;
    progress.StepIt();

    // Second pass: shares of each date's total count (the start date keeps 0)
    // and of the total sold value.
    for (std::int32_t i = 0; i < t; ++i) {
        RangeInfo& record = RangeList[i];
        for (std::size_t j = 1; j < days; ++j) {
            const std::int32_t total = totals.DayChanges[j];
            record.DayValues[j].CountRatio = total == 0 ? 0.0 : static_cast<double>(record.DayChanges[j]) / total;
        }
        record.LastCountRatio = record.DayValues[days - 1].CountRatio;
        record.SalesRatio = totals.SoldTotal == 0 ? 0.0 : record.SoldTotal / totals.SoldTotal;
    }
    progress.StepIt();
    RangeReady = true;
}

}  // namespace tables
