/*
 * Exercises a collection that finds its values by case-insensitive key, by one-based position or
 * by a Variant holding either, and that iterates in insertion order. The fixture gives each test a
 * fresh collection, and Fill puts record n at position n under key USR_n, so a record's number
 * shows whether a lookup reached the right element. Failures are compared by code, through a
 * helper that turns a thrown RuntimeError into a number.
 */
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Variant.h"

namespace {

// Gives 0 when the call completes, so a comparison with a nonzero code also fails if nothing was
// thrown. An exception of another type passes through and fails the test.
template <typename Call>
int32_t ErrorCodeOf(Call call) {
    try {
        call();
    } catch (const RuntimeError& error) {
        return error.code();
    }
    return 0;
}

std::string Key(int n) {
    return "USR_" + std::to_string(n);
}

// Records are held by reference, as the user collection holds them.
struct Record {
    int number;
};
using Collection = KeyedCollection<std::shared_ptr<Record>>;

// The standard algorithms work on it, as on any container of the library.
static_assert(std::forward_iterator<Collection::const_iterator>);
static_assert(std::ranges::forward_range<const Collection>);

class RuntimeKeyedCollection : public ::testing::Test {
protected:
    // Record n lands on position n only if the collection is empty beforehand. A second Fill
    // without Clear would repeat USR_1 and throw kDuplicateKey.
    void Fill(int count) {
        for (int n = 1; n <= count; ++n) {
            mCollection.Add(Key(n), std::make_shared<Record>(Record{n}));
        }
    }
    Collection mCollection;
};

TEST_F(RuntimeKeyedCollection, NewCollectionIsEmpty) {
    EXPECT_EQ(mCollection.Count(), 0);
    EXPECT_TRUE(mCollection.begin() == mCollection.end());
    EXPECT_EQ(ErrorCodeOf([&] { mCollection.Item("USR_1"); }), RuntimeError::kInvalidCall);
    // The two lookups fail with different codes: an absent key is an invalid call, a position
    // outside 1 to Count a subscript out of range.
    EXPECT_EQ(ErrorCodeOf([&] { mCollection.Item(1); }), RuntimeError::kSubscriptOutOfRange);
    EXPECT_FALSE(mCollection.Contains("USR_1"));
}

TEST_F(RuntimeKeyedCollection, KeysIgnoreLetterCase) {
    Fill(3);
    for (const char* key : {"USR_2", "usr_2", "Usr_2", "uSR_2"}) {
        EXPECT_EQ(mCollection.Item(key)->number, 2) << key;
        EXPECT_TRUE(mCollection.Contains(key)) << key;
    }
    // Only ASCII letters fold: bytes of other characters are compared as they stand.
    mCollection.Add("\xc3\xa9", std::make_shared<Record>(Record{10}));
    // These bytes are the UTF-8 capital of the letter added before. If the two folded together,
    // this Add would throw as a duplicate.
    mCollection.Add("\xc3\x89", std::make_shared<Record>(Record{11}));
    EXPECT_EQ(mCollection.Item("\xc3\xa9")->number, 10);
    EXPECT_EQ(mCollection.Item("\xc3\x89")->number, 11);
}

TEST_F(RuntimeKeyedCollection, DuplicateKeyFailsAndChangesNothing) {
    Fill(3);
    // Keeps the pointer itself, so the later check compares identity and would notice a replaced
    // record.
    const auto original = mCollection.Item("USR_2");
    for (const char* key : {"USR_2", "usr_2", "USR_2"}) {
        EXPECT_EQ(ErrorCodeOf([&] { mCollection.Add(key, std::make_shared<Record>(Record{99})); }),
                  RuntimeError::kDuplicateKey)
            << key;
    }
    EXPECT_EQ(mCollection.Count(), 3);
    EXPECT_EQ(mCollection.Item("USR_2"), original);
    // The refused adds must not have shifted the positions either.
    EXPECT_EQ(mCollection.Item(3)->number, 3);
}

TEST_F(RuntimeKeyedCollection, ItemByOneBasedPosition) {
    Fill(5);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(mCollection.Item(n)->number, n);
        // Compares pointers: both routes must reach the same record, not just an equal number.
        EXPECT_EQ(mCollection.Item(n), mCollection.Item(Key(n)));
    }
    // With five elements, 0 and 6 are the nearest positions outside the range; the last value does
    // not fit in 32 bits.
    for (int64_t bad : {int64_t{0}, int64_t{-1}, int64_t{6}, int64_t{1} << 40}) {
        EXPECT_EQ(ErrorCodeOf([&] { mCollection.Item(bad); }), RuntimeError::kSubscriptOutOfRange)
            << bad;
    }
}

TEST_F(RuntimeKeyedCollection, AbsentKeyFails) {
    Fill(3);
    // Near misses: a bare prefix, a longer key, a trailing blank, and "2", which would succeed if
    // text were read as a position.
    for (const char* key : {"USR_4", "USR_", "USR_22", "", "2", "USR_2 "}) {
        EXPECT_EQ(ErrorCodeOf([&] { mCollection.Item(key); }), RuntimeError::kInvalidCall)
            << "\"" << key << "\"";
        EXPECT_FALSE(mCollection.Contains(key));
    }
}

TEST_F(RuntimeKeyedCollection, ItemByVariant) {
    Fill(3);
    EXPECT_EQ(mCollection.Item(Variant("usr_2"))->number, 2);
    EXPECT_EQ(mCollection.Item(Variant(int64_t{3}))->number, 3);
    // A text that looks like a number is a key, not a position.
    EXPECT_EQ(ErrorCodeOf([&] { mCollection.Item(Variant("2")); }), RuntimeError::kInvalidCall);
    EXPECT_EQ(ErrorCodeOf([&] { mCollection.Item(Variant(int64_t{4})); }),
              RuntimeError::kSubscriptOutOfRange);
    // An empty Variant is neither key nor position and fails with the code of an absent key.
    EXPECT_EQ(ErrorCodeOf([&] { mCollection.Item(Variant()); }), RuntimeError::kInvalidCall);
}

TEST_F(RuntimeKeyedCollection, IteratesInInsertionOrder) {
    // Keys whose hash order differs from their insertion order.
    const std::vector<std::string> keys = {"zeta", "alpha", "USR_10", "usr_9", "m", "B"};
    int n = 0;
    for (const auto& key : keys) {
        mCollection.Add(key, std::make_shared<Record>(Record{n++}));
    }
    std::vector<int> numbers;
    std::vector<std::string> seenKeys;
    for (auto it = mCollection.begin(); it != mCollection.end(); ++it) {
        numbers.push_back((*it)->number);
        seenKeys.push_back(it.key());
    }
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The comparison is exact, so key() must return the spelling given to Add, although lookups
    // ignore case.
    EXPECT_EQ(seenKeys, keys);

    int expected = 0;
    for (const auto& record : mCollection) {
        EXPECT_EQ(record->number, expected++);
    }
    EXPECT_EQ(expected, mCollection.Count());
    // Of the numbers 0 to 5, only 3, 4 and 5 exceed 2.
    EXPECT_EQ(std::ranges::count_if(mCollection, [](const auto& r) { return r->number > 2; }), 3);
}

TEST_F(RuntimeKeyedCollection, ClearEmptiesAndAllowsTheSameKeysAgain) {
    Fill(40);
    mCollection.Clear();
    EXPECT_EQ(mCollection.Count(), 0);
    EXPECT_EQ(ErrorCodeOf([&] { mCollection.Item("USR_1"); }), RuntimeError::kInvalidCall);
    // Would throw kDuplicateKey if a key from before the Clear had survived.
    Fill(3);
    EXPECT_EQ(mCollection.Count(), 3);
    EXPECT_EQ(mCollection.Item("usr_3")->number, 3);
}

TEST_F(RuntimeKeyedCollection, CopiesAreIndependent) {
    Fill(10);
    // The values are shared pointers, so a copied value still refers to the same record; what must
    // be separate is the set of keys and positions.
    Collection copy = mCollection;
    copy.Add("extra", std::make_shared<Record>(Record{0}));
    EXPECT_EQ(copy.Count(), 11);
    EXPECT_EQ(mCollection.Count(), 10);
    EXPECT_FALSE(mCollection.Contains("extra"));
    EXPECT_EQ(copy.Item("USR_7")->number, 7);
    // The original keeps working after the copy grew its own index.
    mCollection.Add("extra", std::make_shared<Record>(Record{1}));
    EXPECT_EQ(mCollection.Item("EXTRA")->number, 1);
    EXPECT_EQ(copy.Item("EXTRA")->number, 0);
}

TEST_F(RuntimeKeyedCollection, ReserveKeepsEverythingReachable) {
    Fill(20);
    // Called with 20 elements already stored, so those must stay reachable as well as the ones
    // added later.
    mCollection.Reserve(5000);
    for (int n = 21; n <= 5000; ++n) {
        mCollection.Add(Key(n), std::make_shared<Record>(Record{n}));
    }
    mCollection.Reserve(10);  // smaller than the content: no change
    for (int n = 1; n <= 5000; ++n) {
        // ASSERT stops at the first miss instead of reporting up to 5000 of them.
        ASSERT_EQ(mCollection.Item(Key(n))->number, n);
    }
}

TEST_F(RuntimeKeyedCollection, HundredThousandKeys) {
    constexpr int kCount = 100000;
    Fill(kCount);
    ASSERT_EQ(mCollection.Count(), kCount);
    for (int n = 1; n <= kCount; ++n) {
        std::string lower = "usr_" + std::to_string(n);
        ASSERT_EQ(mCollection.Item(lower)->number, n) << lower;
        ASSERT_EQ(mCollection.Item(n)->number, n);
    }
    EXPECT_FALSE(mCollection.Contains(Key(kCount + 1)));
    // The key matches USR_50000 apart from case, so the null value must not be stored; the loop
    // below dereferences each record and relies on that.
    EXPECT_EQ(ErrorCodeOf([&] { mCollection.Add("Usr_50000", nullptr); }),
              RuntimeError::kDuplicateKey);
    int expected = 1;
    for (const auto& record : mCollection) {
        ASSERT_EQ(record->number, expected++);
    }
}

// Values need not be copyable: the collection only moves them.
TEST(RuntimeKeyedCollectionValues, MoveOnlyValues) {
    // A unique_ptr cannot be copied, so a copy made inside Add or by Item would not compile.
    KeyedCollection<std::unique_ptr<int>> collection;
    collection.Add("a", std::make_unique<int>(1));
    collection.Add("b", std::make_unique<int>(2));
    EXPECT_EQ(*collection.Item("B"), 2);
    EXPECT_EQ(*collection.Item(1), 1);
}

}  // namespace
