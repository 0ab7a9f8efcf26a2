#pragma once

// The index of the first record of each goods code. Whole-number codes,
// nearly every code a shop has, sit in an open-addressed table of their own,
// a lookup one probe or a few in one array; other codes in a hash map. A
// range of 90 dates looks up every sales row's code, millions of lookups,
// where a map of nodes costs a cache miss or more each.

#include "GoodsCode.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tables {

class GoodsCodeIndex {
public:
    // The code's index, or -1.
    std::int32_t find(const GoodsCode& code) const {
        if (!code.isNumber()) {
            const auto found = others_.find(code);
            return found == others_.end() ? -1 : found->second;
        }
        if (slots_.empty()) return -1;
        return slots_[slotOf(code.number())].index;
    }

    // Asks for the slot where the code's search begins, some finds ahead of
    // its own: a table of 50,000 codes is a cache miss a find.
    void prefetch(const GoodsCode& code) const {
        if (code.isNumber() && !slots_.empty()) __builtin_prefetch(&slots_[homeOf(code.number())]);
    }

    // Gives the code this index unless it has one already; false when it had.
    bool insert(const GoodsCode& code, std::int32_t index) {
        if (!code.isNumber()) return others_.emplace(code, index).second;
        reserve(numbers_ + 1);
        Slot& slot = slots_[slotOf(code.number())];
        if (slot.index >= 0) return false;
        slot = {code.number(), index};
        ++numbers_;
        return true;
    }

    // Gives the code this index, whether it had one or not.
    void assign(const GoodsCode& code, std::int32_t index) {
        if (!code.isNumber()) {
            others_[code] = index;
            return;
        }
        reserve(numbers_ + 1);
        Slot& slot = slots_[slotOf(code.number())];
        if (slot.index < 0) {
            slot.number = code.number();
            ++numbers_;
        }
        slot.index = index;
    }

    // Gives every code the index newIndexOf[its index]: the same codes after
    // their records moved, without a probe (one pass over the slots).
    void renumber(const std::vector<std::int32_t>& newIndexOf) {
        for (Slot& slot : slots_)
            if (slot.index >= 0) slot.index = newIndexOf[static_cast<std::size_t>(slot.index)];
        for (auto& [code, index] : others_) index = newIndexOf[static_cast<std::size_t>(index)];
    }

    void clear() {
        slots_.clear();
        numbers_ = 0;
        others_.clear();
    }

    // Room for this many whole-number codes without growing.
    void reserve(std::size_t codes) {
        // At most half full, so that a probe sequence stays short.
        if (codes * 2 <= slots_.size()) return;
        std::size_t size = 16;
        while (size < codes * 2) size *= 2;
        std::vector<Slot> old(size);
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.index >= 0) slots_[slotOf(slot.number)] = slot;
    }

private:
    struct Slot {
        std::int64_t number = 0;
        std::int32_t index = -1;  // -1: free
    };

    // Where the search for the number begins.
    std::size_t homeOf(std::int64_t number) const { return mixed(number) & (slots_.size() - 1); }

    // The slot that holds the number, or the free one where it would go.
    std::size_t slotOf(std::int64_t number) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = homeOf(number);; at = (at + 1) & mask)
            if (slots_[at].index < 0 || slots_[at].number == number) return at;
    }

    // Codes are often consecutive or share their low digits: spread them.
    static std::size_t mixed(std::int64_t number) {
        auto x = static_cast<std::uint64_t>(number);
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        x ^= x >> 31;
        return static_cast<std::size_t>(x);
    }

    std::vector<Slot> slots_;  // a power of two in size, or empty
    std::size_t numbers_ = 0;
    std::unordered_map<GoodsCode, std::int32_t> others_;
};

}  // namespace tables
