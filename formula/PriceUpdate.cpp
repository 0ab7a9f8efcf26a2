#include "PriceUpdate.h"

#include "formula/FormulaLanguage.h"
#include "formula/FormulaListEditor.h"

#include "excel/RunFrame.h"
#include "tables/GoodsCodeIndex.h"
#include "tables/Planogram.h"
#include "tables/RangeLoading.h"
#include "tables/RegionalFormat.h"
#include "window/RangeInputs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace formula {

namespace {

constexpr std::int32_t kNoColor = -1;
constexpr int kStages = 7;

bool isBlank(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 32) return false;
    return true;
}

// Only goods with a name and stock go back into the window. Price rows make
// entries without either, and goods whose stock ran out were just taken out
// of the window by the keep-goods run.
bool isPlaceable(const tables::SklInfo& goods) { return goods.Count > 0 && !isBlank(goods.Name); }

class PriceUpdateRun {
public:
    PriceUpdateRun(excel::TExcel& excel, excel::Reporter& log, tables::WorkingTables& tables,
                   std::vector<rec_formula> rules, const std::vector<std::int32_t>& colors)
        : planogram_(excel),
          log_(log),
          tables_(tables),
          rules_(std::move(rules)),
          colors_(colors),
          taken_(static_cast<std::size_t>(tables.SklList.size()), false) {
        for (const rec_formula& rule : rules_)
            for (const std::int32_t g : rule.items) taken_[static_cast<std::size_t>(g)] = true;
    }

    // The zone pass: the rules' goods first, in rule order, then fallback
    // goods.
    void ZonePass(const std::vector<std::int32_t>& zonePlaces) {
        cursor_ = 0;
        currentRule_ = 0;
        filled_.assign(tables_.PlaceList.size(), false);
        for (const std::int32_t p : zonePlaces) PlaceGoods(p);
    }

    // The final pass: fallback goods into every place the zone pass left
    // empty, until the goods run out. True when goods are left at the end.
    bool FinalPass() {
        currentRule_ = rules_.size();
        for (std::size_t p = 0; p < tables_.PlaceList.size(); ++p) {
            // Zone placements stand: goods a rule took appear nowhere else.
            if (filled_[p]) continue;
            PlaceGoods(static_cast<std::int32_t>(p));
            if (cursor_ >= tables_.SklList.size()) return false;
        }
        return cursor_ < tables_.SklList.size();
    }

private:
    void PlaceGoods(std::int32_t p) {
        while (currentRule_ < rules_.size()) {
            rec_formula& rule = rules_[currentRule_];
            if (rule.next >= 0) {
                // Last taken first.
                const std::int32_t g = rule.items[static_cast<std::size_t>(rule.next)];
                const tables::SklInfo& goods = tables_.SklList[g];
                WritePlace(p, goods.Name, goods.Count, rule.factor * goods.Price, ruleColor(currentRule_));
                --rule.next;
                return;
            }
            ++currentRule_;  // no goods left with this rule
        }
        while (cursor_ < tables_.SklList.size() && (IsFormulaGoods(cursor_) || !isPlaceable(tables_.SklList[cursor_])))
            ++cursor_;
        if (cursor_ >= tables_.SklList.size()) return;
        const tables::SklInfo& goods = tables_.SklList[cursor_];
        WritePlace(p, goods.Name, goods.Count, goods.Price, kNoColor);
        // Each fallback goods fills one place only, in the zones as well.
        ++cursor_;
    }

    bool IsFormulaGoods(std::int32_t g) const { return taken_[static_cast<std::size_t>(g)]; }

    void WritePlace(std::int32_t p, const QString& name, std::int32_t count, double price, std::int32_t color) {
        const tables::PlaceInfo& place = tables_.PlaceList[static_cast<std::size_t>(p)];
        const std::string nameText = name.toStdString();
        planogram_.WriteNumber(place);
        log_.WriteLog("       num[" + std::to_string(place.Num) + "] as " + excel::Quoted(nameText) +
                      " is count = " + std::to_string(count));
        planogram_.WriteName(place, nameText);
        planogram_.WritePrice(place, price);
        if (color > kNoColor) planogram_.ColorPrice(place, color);
        filled_[static_cast<std::size_t>(p)] = true;
    }

    // The list editor keeps one colour per line; a line without one gets the
    // colour a new formula gets.
    std::int32_t ruleColor(std::size_t rule) const { return rule < colors_.size() ? colors_[rule] : kNewFormulaColor; }

    tables::PlanogramSheet planogram_;
    excel::Reporter& log_;
    tables::WorkingTables& tables_;
    std::vector<rec_formula> rules_;
    const std::vector<std::int32_t>& colors_;
    std::vector<bool> taken_;   // goods that a rule took
    std::vector<bool> filled_;  // places written in this run
    // Every rule is served: the index is as wide as the list, and the
    // fallback is the position past the last rule.
    std::size_t currentRule_ = 0;
    std::int32_t cursor_ = 0;
};

// Prefix sums over 0..n-1 that change one element at a time.
class Fenwick {
public:
    explicit Fenwick(std::size_t n) : tree_(n + 1, 0) {}
    void add(std::size_t i, std::int32_t delta) {
        for (++i; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
    }
    // Sum of elements 0..i-1.
    std::int32_t prefix(std::size_t i) const {
        std::int32_t sum = 0;
        for (; i > 0; i -= i & (~i + 1)) sum += tree_[i];
        return sum;
    }

private:
    std::vector<std::int32_t> tree_;
};

// The places of a ring being rebuilt, all free at first. Take(k) finds the
// k-th free place and takes it in one descent of a Fenwick tree padded to a
// power of two: the nodes the descent does not step over are the ones that
// hold the place.
class FreePlaces {
public:
    explicit FreePlaces(std::size_t n) {
        while (top_ < n) top_ *= 2;
        tree_.resize(top_ + 1);
        for (std::size_t i = 1; i <= top_; ++i) {
            const std::size_t from = i - (i & (~i + 1));  // node i counts places from..i-1
            tree_[i] = static_cast<std::int32_t>(std::min(i, n) - std::min(from, n));
        }
    }
    std::size_t Take(std::int32_t k) {
        std::size_t position = 0;
        for (std::size_t step = top_; step > 0; step /= 2) {
            std::int32_t& node = tree_[position + step];
            if (node <= k) {
                position += step;
                k -= node;
            } else {
                --node;
            }
        }
        return position;
    }

private:
    std::size_t top_ = 1;
    std::vector<std::int32_t> tree_;
};

// The rank of each entry's key among the distinct keys; returns how many
// there are. Stock counts mostly span a few hundred values and are ranked by
// a table of them; other keys by one sort of (key, entry) pairs, which keeps
// the compared keys beside each other.
template <class Key>
std::size_t rankKeys(const std::vector<Key>& keys, std::vector<std::int32_t>& rankOfEntry) {
    const std::size_t n = keys.size();
    if constexpr (std::is_integral_v<Key>) {
        const auto [least, most] = std::minmax_element(keys.begin(), keys.end());
        const auto span = static_cast<std::uint64_t>(std::int64_t{*most} - std::int64_t{*least});
        if (span < 2 * n) {
            std::vector<std::int32_t> rankOfValue(static_cast<std::size_t>(span) + 1, 0);
            for (const Key key : keys) rankOfValue[static_cast<std::size_t>(key - *least)] = 1;
            std::int32_t groups = 0;
            for (std::int32_t& rank : rankOfValue) rank = rank ? groups++ : -1;
            for (std::size_t e = 0; e < n; ++e)
                rankOfEntry[e] = rankOfValue[static_cast<std::size_t>(keys[e] - *least)];
            return static_cast<std::size_t>(groups);
        }
    }
    std::vector<std::pair<Key, std::int32_t>> byKey(n);
    for (std::size_t e = 0; e < n; ++e) byKey[e] = {keys[e], static_cast<std::int32_t>(e)};
    std::sort(byKey.begin(), byKey.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t groups = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0 && byKey[k - 1].first < byKey[k].first) ++groups;
        rankOfEntry[static_cast<std::size_t>(byKey[k].second)] = static_cast<std::int32_t>(groups);
    }
    return groups + 1;
}

// The order that the exchange steps "for i, for j: if key[j] < key[i],
// exchange entries i and j" leave, as positions of the entries, computed
// in O(n log n) instead of n * n comparisons.
//
// Step 0 carries the least key to the front. From then on, before step i
// entries 0..i-1 are descending and the last of them holds the least key;
// step i only touches them and entry i: the entry goes in behind every entry
// whose key is not less than its own, and in every group of equal keys
// below it the first entry moves to the end of the group (the carried entry
// passes equal keys and exchanges with the next smaller one). So each group
// of equal keys is a sequence that grows at its end and turns by one entry
// whenever a greater key comes in; that is kept as a ring with a head that
// advances, and the ring's order is rebuilt from the insertion positions.
template <class Key>
std::vector<std::int32_t> exchangeSortOrder(const std::vector<Key>& keys) {
    const auto n = keys.size();
    std::vector<std::int32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::int32_t>(i);
    if (n < 2) return order;
    const auto key = [&](std::int32_t entry) { return keys[static_cast<std::size_t>(entry)]; };

    for (std::size_t j = 1; j < n; ++j)
        if (key(order[j]) < key(order[0])) std::swap(order[0], order[j]);

    std::vector<std::int32_t> rankOfEntry(n);
    const std::size_t groupCount = rankKeys(keys, rankOfEntry);

    // Every group's entries lie side by side in one array, in insertion
    // order: no allocation per group, most of which hold a single entry.
    std::vector<std::size_t> groupStart(groupCount + 1, 0);
    for (std::size_t e = 0; e < n; ++e) ++groupStart[static_cast<std::size_t>(rankOfEntry[e]) + 1];
    for (std::size_t r = 0; r < groupCount; ++r) groupStart[r + 1] += groupStart[r];
    std::vector<std::int32_t> entries(n);    // in insertion order within a group
    std::vector<std::int32_t> positions(n);  // ring index each was inserted at
    std::vector<std::int32_t> sizes(groupCount, 0);
    std::vector<std::int32_t> heads(groupCount, 0);
    std::vector<std::int32_t> greaterSeen(groupCount, 0);  // entries of greater keys in when last brought up to date
    Fenwick inserted(groupCount);
    std::int32_t total = 0;
    const auto greater = [&](std::size_t rank) { return total - inserted.prefix(rank + 1); };

    for (std::size_t i = 0; i < n; ++i) {
        const auto rank = static_cast<std::size_t>(rankOfEntry[static_cast<std::size_t>(order[i])]);
        const std::int32_t size = sizes[rank];
        std::int32_t& head = heads[rank];
        const std::int32_t greaterNow = greater(rank);
        if (size > 0) head = static_cast<std::int32_t>((std::int64_t{head} + (greaterNow - greaterSeen[rank])) % size);
        // At the end of the group's sequence: just before the head in the ring.
        const std::size_t slot = groupStart[rank] + static_cast<std::size_t>(size);
        entries[slot] = order[i];
        positions[slot] = head;
        if (size > 0) ++head;
        sizes[rank] = size + 1;
        greaterSeen[rank] = greaterNow;
        inserted.add(rank, 1);
        ++total;
    }

    std::vector<std::int32_t> result;
    result.reserve(n);
    std::vector<std::int32_t> ring;
    for (std::size_t rank = groupCount; rank-- > 0;) {
        const std::int32_t size = sizes[rank];
        const std::size_t first = groupStart[rank];
        if (size == 1) {
            result.push_back(entries[first]);
            continue;
        }
        const auto head =
            static_cast<std::int32_t>((std::int64_t{heads[rank]} + (greater(rank) - greaterSeen[rank])) % size);
        // The later an entry went in, the surer its place: rebuild backwards.
        ring.assign(static_cast<std::size_t>(size), 0);
        FreePlaces free(static_cast<std::size_t>(size));
        for (std::int32_t k = size; k-- > 0;)
            ring[free.Take(positions[first + static_cast<std::size_t>(k)])] =
                entries[first + static_cast<std::size_t>(k)];
        result.insert(result.end(), ring.begin() + head, ring.end());
        result.insert(result.end(), ring.begin(), ring.begin() + head);
    }
    return result;
}

// The steps themselves, for keys that do not order (a NaN price).
template <class Key>
std::vector<std::int32_t> exchangeSteps(const std::vector<Key>& keys) {
    std::vector<std::int32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = 0; j < order.size(); ++j)
            if (j != i && keys[static_cast<std::size_t>(order[j])] < keys[static_cast<std::size_t>(order[i])])
                std::swap(order[i], order[j]);
    return order;
}

// The goods' entries in the order the sorts leave them, one key after the
// other. The keys are read from the records once, in the records' order;
// each sort orders the goods as the one before left them.
std::vector<std::int32_t> sortedArrangement(const tables::CodeIndexedList<tables::SklInfo>& goods,
                                            std::initializer_list<SortKey> keys) {
    const auto n = static_cast<std::size_t>(goods.size());
    std::vector<std::int32_t> arrangement(n);
    for (std::size_t i = 0; i < n; ++i) arrangement[i] = static_cast<std::int32_t>(i);
    if (n < 2) return arrangement;
    std::vector<double> prices;
    std::vector<std::int32_t> counts;
    for (const SortKey key : keys) {
        if (key == SortKey::Price && prices.empty()) {
            prices.reserve(n);
            for (const tables::SklInfo& entry : goods) prices.push_back(entry.Price);
        }
        if (key == SortKey::Count && counts.empty()) {
            counts.reserve(n);
            for (const tables::SklInfo& entry : goods) counts.push_back(entry.Count);
        }
    }
    const auto arranged = [&arrangement](const auto& all) {
        std::remove_cvref_t<decltype(all)> keysInOrder;
        keysInOrder.reserve(arrangement.size());
        for (const std::int32_t entry : arrangement) keysInOrder.push_back(all[static_cast<std::size_t>(entry)]);
        return keysInOrder;
    };
    for (const SortKey key : keys) {
        std::vector<std::int32_t> order;
        if (key == SortKey::Price) {
            const std::vector<double> inOrder = arranged(prices);
            const bool ordered = std::none_of(inOrder.begin(), inOrder.end(), [](double p) { return std::isnan(p); });
            order = ordered ? exchangeSortOrder(inOrder) : exchangeSteps(inOrder);
        } else {
            order = exchangeSortOrder(arranged(counts));
        }
        for (std::int32_t& position : order) position = arrangement[static_cast<std::size_t>(position)];
        arrangement = std::move(order);
    }
    return arrangement;
}

// The goods each rule takes, by their places in the arrangement. The range
// meets the goods in an order unlike theirs, and a visit to a goods record or
// its name costs a cache miss or two. What the rules ask of a goods is read
// once, in the records' own order, into a small entry; the goods of every
// range record are found first, with the index asked for them some records
// ahead.
void matchRules(const tables::WorkingTables& tables, const std::vector<std::int32_t>& arrangement,
                std::vector<rec_formula>& rules) {
    struct Figures {
        double price = 0;
        std::int32_t count = 0;
        std::int32_t place = 0;  // in the arrangement
        bool placeable = false;
    };
    const auto& goods = tables.SklList;
    std::vector<Figures> figures;
    figures.reserve(static_cast<std::size_t>(goods.size()));
    for (const tables::SklInfo& entry : goods) figures.push_back({entry.Price, entry.Count, 0, isPlaceable(entry)});
    for (std::size_t place = 0; place < arrangement.size(); ++place)
        figures[static_cast<std::size_t>(arrangement[place])].place = static_cast<std::int32_t>(place);

    // A code of several records names the one the arrangement puts first,
    // as a look-up in the sorted goods would; the list's index knows the
    // first in the records' own order.
    std::optional<tables::GoodsCodeIndex> firstPlaces;
    if (goods.HasRepeatedCodes()) {
        firstPlaces.emplace();
        firstPlaces->reserve(arrangement.size());
        for (std::size_t place = 0; place < arrangement.size(); ++place)
            firstPlaces->insert(goods[arrangement[place]].Code, static_cast<std::int32_t>(place));
    }
    const auto& ranges = tables.RangeList;
    constexpr std::int32_t kAhead = 16;
    std::vector<std::int32_t> goodsOf(static_cast<std::size_t>(ranges.size()), -1);
    for (std::int32_t r = 0; r < ranges.size(); ++r) {
        if (r + kAhead < ranges.size()) goods.Prefetch(ranges[r + kAhead].Code);
        const tables::RangeInfo& range = ranges[r];
        if (range.Code <= 0) continue;  // the totals record and code 0
        if (!firstPlaces) {
            goodsOf[static_cast<std::size_t>(r)] = tables.FindGoodsByCode(range.Code);
        } else if (const std::int32_t place = firstPlaces->find(range.Code); place >= 0) {
            goodsOf[static_cast<std::size_t>(r)] = arrangement[static_cast<std::size_t>(place)];
        }
    }
    for (std::int32_t r = 0; r < ranges.size(); ++r) {
        const std::int32_t g = goodsOf[static_cast<std::size_t>(r)];
        if (g < 0) continue;
        const Figures& entry = figures[static_cast<std::size_t>(g)];
        if (!entry.placeable) continue;
        const tables::RangeInfo& range = ranges[r];
        ItemValues item;
        item.C = static_cast<double>(entry.count);
        item.S = range.LastCountRatio;
        item.P = range.SalesRatio;
        item.R = entry.price;
        MatchFormulas(rules, entry.place, item);
    }
}

}  // namespace

void SortGoods(tables::WorkingTables& tables, std::initializer_list<SortKey> keys) {
    // Moving 50,000 records costs more than computing their order: they move
    // once, after every key.
    if (tables.SklList.size() < 2 || keys.size() == 0) return;
    tables.SklList.Arrange(sortedArrangement(tables.SklList, keys));
}

PlaceZone ZoneOfPlace(std::uint16_t num) {
    auto in = [num](int first, int last) { return num >= first && num <= last; };
    if (in(14, 16) || in(22, 24) || in(41, 56) || in(73, 75) || in(81, 83)) return PlaceZone::First;
    if (in(11, 13) || in(19, 21) || in(76, 78) || in(84, 86)) return PlaceZone::Second;
    return PlaceZone::None;
}

PreparedFill PrepareFill(const tables::WorkingTables& tables, const std::vector<std::string>& formulas) {
    PreparedFill prepared;
    if (tables.SklList.empty() || tables.PlaceList.empty()) return prepared;
    // By price, then by stock: the stock sort takes the goods as the price
    // sort left them.
    prepared.arrangement = sortedArrangement(tables.SklList, {SortKey::Price, SortKey::Count});
    prepared.rules = ParseFormulaList(formulas);
    matchRules(tables, prepared.arrangement, prepared.rules);
    return prepared;
}

void ApplyFormulas(excel::TExcel& excel, excel::Reporter& log, tables::ProgressBar& progress,
                   tables::WorkingTables& tables, PreparedFill prepared,
                   const std::vector<std::int32_t>& formulaColors) {
    if (tables.SklList.empty() || tables.PlaceList.empty()) return;
    progress.SetPosition(0);
    progress.SetMax(kStages);

    tables.SklList.Arrange(prepared.arrangement);
    progress.StepIt();
    progress.StepIt();

    PriceUpdateRun run(excel, log, tables, std::move(prepared.rules), formulaColors);
    progress.StepIt();
    progress.StepIt();

    std::vector<std::int32_t> firstZone, secondZone;
    for (std::size_t p = 0; p < tables.PlaceList.size(); ++p) {
        const PlaceZone zone = ZoneOfPlace(tables.PlaceList[p].Num);
        if (zone == PlaceZone::First) firstZone.push_back(static_cast<std::int32_t>(p));
        if (zone == PlaceZone::Second) secondZone.push_back(static_cast<std::int32_t>(p));
    }
    progress.StepIt();

    std::vector<std::int32_t> zonePlaces = firstZone;
    zonePlaces.insert(zonePlaces.end(), secondZone.begin(), secondZone.end());
    run.ZonePass(zonePlaces);
    progress.StepIt();

    if (run.FinalPass()) progress.StepIt();
}

void UpdatePrices(excel::TExcel& excel, operations::OperationWindow& window, tables::WorkingTables& tables,
                  const operations::WindowTexts& texts, const QLocale& locale) {
    excel::OperationRun run;
    run.startLine = "Run operation add new price";
    run.resultName = texts.E_result;
    // Kept from being saved over also when a computed range is reused and
    // they are not read again.
    run.protectedInputs = tables::RangeWorkbooks(operations::RangeInputsOf(texts), locale);
    // The emptied places belong to the planogram that the keep-goods run
    // wrote; written into any other workbook (the stock table, the input
    // planogram) they would replace what it holds.
    run.acceptResult = [&] {
        if (!tables.KeptPlanogram.empty() && excel::IsSameFile(texts.E_result, tables.KeptPlanogram)) return true;
        if (tables.KeptPlanogram.empty()) {
            window.ReportError(
                "Нет планограммы для заполнения.\r\nСначала выполните «Оставить на витрине имеющийся товар».",
                "  no planogram of a keep-goods run to fill", excel::DialogType::Warning);
        } else {
            window.ReportError(
                "Выходной файл " + excel::Quoted(texts.E_result) +
                    " не является планограммой, записанной операцией «Оставить на витрине имеющийся "
                    "товар»: " +
                    excel::Quoted(tables.KeptPlanogram) +
                    ".\r\nУкажите этот файл или выполните «Оставить на витрине имеющийся товар» снова.",
                "  result file is not the planogram of the keep-goods run " + excel::Quoted(tables.KeptPlanogram),
                excel::DialogType::Warning);
        }
        return false;
    };
    // Filled in place: a workbook moved away or renamed is not made anew.
    run.resultIsInput = true;

    run.readInputs = [&] {
        tables::LoadContext context{excel, window, window, tables, locale};
        tables::LoadRangeData(context, operations::RangeInputsOf(texts));
        return true;
    };

    run.activation = excel::ResultActivation::OpenBook;
    run.activationPath = texts.E_result;
    excel::SetOpenFileTexts(run, texts.E_result);

    // The sorts and the matching need no server: they are done while the
    // planogram opens.
    PreparedFill prepared;
    run.prepareFill = [&] { prepared = PrepareFill(tables, texts.formulas); };
    run.fillResult = [&] { ApplyFormulas(excel, window, window, tables, std::move(prepared), texts.formulaColors); };
    run.save = excel::ResultSave::SaveBook;
    // One keep-goods run allows one price update, however this one ended.
    run.afterGuarded = [&] { window.SetButton5Enabled(false); };

    excel::RunFrame(excel, window).Run(run);
}

}  // namespace formula
