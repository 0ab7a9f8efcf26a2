#pragma once

// A growable array of records with a goods Code, kept in the order the
// records were appended, with an index beside it so that finding the first
// record of a code costs O(1) instead of a scan, giving exactly the answer
// of a scan from index 0 upward.
//
// The index follows Append, Clear and Swap by itself. Records may be changed
// in place through operator[] and the iterators, but their Code must not be:
// a caller that changes a Code or re-orders records by other means than Swap
// (std::sort over begin()/end(), say) calls Reindex() afterwards.

#include "GoodsCodeIndex.h"

#include <cassert>
#include <cstdint>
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
