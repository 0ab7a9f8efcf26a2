#pragma once

// A growable array of records with a goods Code, kept in the order the
// records were appended, with an index beside it so that finding the first
// record of a code costs O(1) instead of a scan, giving exactly the answer
// of a scan from index 0 upward.
//
// The index follows Append, Clear, Swap and Arrange by itself. Records may be
// changed in place through operator[] and the iterators, but their Code must
// not be: a caller that changes a Code or re-orders records by other means
// (std::sort over begin()/end(), say) calls Reindex() afterwards.

#include "GoodsCodeIndex.h"

#include <cassert>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace tables {

template <class Record>
class CodeIndexedList {
public:
    using Code = std::remove_cv_t<decltype(Record::Code)>;
    static_assert(std::is_same_v<Code, GoodsCode>, "the index is one of goods codes");
    using iterator = typename std::vector<Record>::iterator;
    using const_iterator = typename std::vector<Record>::const_iterator;

    std::int32_t size() const { return static_cast<std::int32_t>(records_.size()); }
    bool empty() const { return records_.empty(); }

    Record& operator[](std::int32_t index) { return records_[static_cast<std::size_t>(index)]; }
    const Record& operator[](std::int32_t index) const { return records_[static_cast<std::size_t>(index)]; }

    iterator begin() { return records_.begin(); }
    iterator end() { return records_.end(); }
    const_iterator begin() const { return records_.begin(); }
    const_iterator end() const { return records_.end(); }

    // Appends at the end; returns the new record's index.
    std::int32_t Append(Record record) {
        const std::int32_t index = size();
        Code code = record.Code;
        records_.push_back(std::move(record));
        if (!first_.insert(code, index)) ++duplicates_;  // an earlier one stays first
        return index;
    }

    void Clear() {
        records_.clear();
        first_.clear();
        duplicates_ = 0;
    }

    // Index of the first record with this code, or -1.
    std::int32_t Find(const Code& code) const {
        const std::int32_t found = first_.find(code);
        assert((found < 0 || records_[static_cast<std::size_t>(found)].Code == code) &&
               "a Code was changed or records re-ordered without Reindex()");
        return found;
    }

    // Whether some record has the code of an earlier one.
    bool HasRepeatedCodes() const { return duplicates_ > 0; }

    // Readies the index for a Find of this code soon (a hint, nothing more).
    void Prefetch(const Code& code) const { first_.prefetch(code); }

    // Exchanges two records; the index stays exact.
    void Swap(std::int32_t a, std::int32_t b) {
        if (a == b) return;
        Record& ra = (*this)[a];
        Record& rb = (*this)[b];
        std::swap(ra, rb);
        if (ra.Code == rb.Code) return;
        if (duplicates_ > 0) {
            // Which record of a repeated code comes first now needs a look at
            // the others; repeated codes are rare, so rebuild.
            Reindex();
            return;
        }
        first_.assign(ra.Code, a);
        first_.assign(rb.Code, b);
    }

    // Puts the records in the given order: order[i] is the index of the
    // record that comes i-th, each index once. The index follows.
    void Arrange(const std::vector<std::int32_t>& order) {
        // Where each record goes, -1 until the order names it. An order that
        // names a record twice would send a cycle round for ever: refused
        // before anything moves.
        std::vector<std::int32_t> newIndexOf(records_.size(), -1);
        bool named = order.size() == records_.size();
        for (std::size_t i = 0; named && i < order.size(); ++i) {
            const std::int32_t from = order[i];
            named = from >= 0 && from < size() && newIndexOf[static_cast<std::size_t>(from)] < 0;
            if (named) newIndexOf[static_cast<std::size_t>(from)] = static_cast<std::int32_t>(i);
        }
        if (!named) throw std::invalid_argument("CodeIndexedList::Arrange: the order does not name every record once");
        std::vector<bool> placed(records_.size(), false);
        const auto at = [&order](std::size_t i) { return static_cast<std::size_t>(order[i]); };
        // Moved in place, cycle by cycle: a new array of 50,000 records
        // costs more in fresh pages than the moves themselves. The records
        // come in an order unlike their own, each a cache miss or two, so a
        // lookout runs a few steps ahead along the cycle and asks for them.
        constexpr int kAhead = 8;
        for (std::size_t start = 0; start < order.size(); ++start) {
            if (placed[start]) continue;
            placed[start] = true;
            if (at(start) == start) continue;
            std::size_t lookout = start;
            for (int k = 0; k < kAhead && at(lookout) != start; ++k) lookout = at(lookout);
            Record carried = std::move(records_[start]);
            std::size_t to = start;
            for (std::size_t from = at(to); from != start; to = from, from = at(to)) {
                if (at(lookout) != start) {
                    lookout = at(lookout);
                    const auto* ahead = reinterpret_cast<const char*>(&records_[lookout]);
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + sizeof(Record) - 1);
                }
                records_[to] = std::move(records_[from]);
                placed[from] = true;
            }
            records_[to] = std::move(carried);
        }
        if (duplicates_ > 0) {
            // Which record of a repeated code comes first may change.
            Reindex();
            return;
        }
        first_.renumber(newIndexOf);
    }

    // Rebuilds the index from the records as they stand.
    void Reindex() {
        first_.clear();
        duplicates_ = 0;
        first_.reserve(records_.size());
        for (std::int32_t i = 0; i < size(); ++i)
            if (!first_.insert((*this)[i].Code, i)) ++duplicates_;
    }

private:
    std::vector<Record> records_;
    GoodsCodeIndex first_;
    std::int32_t duplicates_ = 0;  // records whose code an earlier record has
};

}  // namespace tables
