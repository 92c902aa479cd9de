/*
 * Compares and maps texts byte by byte, ignoring the case of ASCII letters. Equals and StartsWith
 * share one prefix loop, Compare walks both texts itself, and ToUpper and ToLower pass their fold
 * to Map. No state is kept, and inputs are left unchanged.
 */
#include "platform/runtime/TextCompare.h"

#include <algorithm>
#include <cstddef>

namespace TextCompare {

namespace {

// ASCII letters only: bytes of multi-byte UTF-8 sequences (0x80 and above) pass unchanged, so
// a fold never turns valid UTF-8 into something else.
unsigned char FoldLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

unsigned char FoldUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

std::string Map(std::string_view text, unsigned char (*fold)(unsigned char)) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    }
    return result;
}

}  // namespace

bool Equals(std::string_view a, std::string_view b) {
    // With the sizes equal, a prefix match covers the whole text; without the size test "abc"
    // would equal "AB".
    return a.size() == b.size() && StartsWith(a, b);
}

int Compare(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Folding to lower case settles where punctuation sorts: '_' (0x5F) comes before 'A',
        // which is compared as 'a' (0x61). Unsigned bytes put 0x80 and above after ASCII.
        const unsigned char x = FoldLower(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldLower(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    // The common part is equal, so the shorter text sorts first: "ab" against "ABC" gives -1.
    return a.size() < b.size() ? -1 : 1;
}

std::string ToUpper(std::string_view text) {
    return Map(text, FoldUpper);
}

std::string ToLower(std::string_view text) {
    return Map(text, FoldLower);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (FoldLower(static_cast<unsigned char>(text[i])) !=
            FoldLower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace TextCompare
