#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Variant.h"

// An ordered collection of items under text keys. Items keep their insertion order; keys are
// compared ignoring letter case; adding a key that is present fails; items are fetched by key
// or by 1-based position, and fetching an absent one fails.
//
// The index is an open-addressing table of positions, so a key costs its own text plus a few
// bytes: collections of 100,000 records stay small.
template <typename T>
class KeyedCollection {
public:
    struct Entry {
        std::string key;
        T value;
    };

    // Throws RuntimeError(kDuplicateKey) when a key equal ignoring case is present.
    void Add(std::string key, T value) {
        if (Find(key) != kNone) {
            throw RuntimeError(RuntimeError::kDuplicateKey,
                               "This key is already associated with an element of this "
                               "collection: " +
                                   key);
        }
        if ((mItems.size() + 1) * 2 > mSlots.size()) {
            Rehash(mSlots.empty() ? 16 : mSlots.size() * 2);
        }
        mItems.push_back(Entry{std::move(key), std::move(value)});
        Place(mItems.size() - 1);
    }

    // Throws RuntimeError(kInvalidCall) when no item has that key.
    const T& Item(std::string_view key) const {
        const std::size_t at = Find(key);
        if (at == kNone) {
            throw RuntimeError(RuntimeError::kInvalidCall,
                               "No item of the collection has the key " + std::string(key));
        }
        return mItems[at].value;
    }

    // 1-based position. Throws RuntimeError(kSubscriptOutOfRange) outside 1..Count().
    const T& Item(int64_t position) const {
        if (position < 1 || position > static_cast<int64_t>(mItems.size())) {
            throw RuntimeError(RuntimeError::kSubscriptOutOfRange,
                               "Subscript out of range: " + std::to_string(position));
        }
        return mItems[static_cast<std::size_t>(position - 1)].value;
    }

    // A text selects by key, a number by 1-based position; the empty variant fails with
    // RuntimeError(kInvalidCall), as do the other lookups' failures above.
    const T& Item(const Variant& keyOrPosition) const {
        if (keyOrPosition.IsNumber()) {
            return Item(keyOrPosition.Number());
        }
        if (keyOrPosition.IsText()) {
            return Item(std::string_view(keyOrPosition.Text()));
        }
        throw RuntimeError(RuntimeError::kInvalidCall,
                           "A collection item needs a key or a position, not an empty value");
    }

    bool Contains(std::string_view key) const { return Find(key) != kNone; }
    int32_t Count() const { return static_cast<int32_t>(mItems.size()); }
    void Clear() {
        mItems.clear();
        mItems.shrink_to_fit();
        mSlots.clear();
        mSlots.shrink_to_fit();
    }
    void Reserve(std::size_t n) {
        mItems.reserve(n);
        if (n * 2 > mSlots.size()) {
            Rehash(SlotCountFor(n));
        }
    }

    // Iteration in insertion order, over the values.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        const_iterator() = default;
        explicit const_iterator(typename std::vector<Entry>::const_iterator it) : mIt(it) {}
        const T& operator*() const { return mIt->value; }
        const T* operator->() const { return &mIt->value; }
        const_iterator& operator++() {
            ++mIt;
            return *this;
        }
        const_iterator operator++(int) {
            auto copy = *this;
            ++mIt;
            return copy;
        }
        bool operator==(const const_iterator&) const = default;
        const std::string& key() const { return mIt->key; }

    private:
        typename std::vector<Entry>::const_iterator mIt;
    };
    const_iterator begin() const { return const_iterator(mItems.begin()); }
    const_iterator end() const { return const_iterator(mItems.end()); }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    static unsigned char Fold(unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    }
    static bool KeyEquals(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    }
    static std::size_t Hash(std::string_view key) {
        std::size_t h = 1469598103934665603ull;  // FNV-1a over the folded bytes
        for (char c : key) {
            h ^= Fold(static_cast<unsigned char>(c));
            h *= 1099511628211ull;
        }
        return h;
    }
    static std::size_t SlotCountFor(std::size_t n) {
        std::size_t size = 16;
        while (size < n * 2) {
            size *= 2;
        }
        return size;
    }
    std::size_t Find(std::string_view key) const {
        if (mSlots.empty()) {
            return kNone;
        }
        const std::size_t mask = mSlots.size() - 1;
        for (std::size_t s = Hash(key) & mask;; s = (s + 1) & mask) {
            const uint32_t slot = mSlots[s];
            if (slot == 0) {
                return kNone;
            }
            if (KeyEquals(mItems[slot - 1].key, key)) {
                return slot - 1;
            }
        }
    }
    void Place(std::size_t at) {
        const std::size_t mask = mSlots.size() - 1;
        std::size_t s = Hash(mItems[at].key) & mask;
        while (mSlots[s] != 0) {
            s = (s + 1) & mask;
        }
        mSlots[s] = static_cast<uint32_t>(at + 1);
    }
    void Rehash(std::size_t slotCount) {
        mSlots.assign(slotCount, 0);
        for (std::size_t i = 0; i < mItems.size(); ++i) {
            Place(i);
        }
    }

    std::vector<Entry> mItems;
    std::vector<uint32_t> mSlots;  // position + 1 of an item, 0 for a free slot
};
