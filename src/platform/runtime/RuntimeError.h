#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A failure of the language helpers (conversion, collection), with a code in the style of the
// classic runtime so that callers can report it: 13 type mismatch, 6 overflow, 5 invalid call,
// 9 subscript out of range, 457 duplicate key.
class RuntimeError : public std::runtime_error {
public:
    static constexpr int32_t kInvalidCall = 5;
    static constexpr int32_t kOverflow = 6;
    static constexpr int32_t kSubscriptOutOfRange = 9;
    static constexpr int32_t kTypeMismatch = 13;
    static constexpr int32_t kDuplicateKey = 457;

    RuntimeError(int32_t code, const std::string& what) : std::runtime_error(what), mCode(code) {}
    int32_t code() const noexcept { return mCode; }

private:
    int32_t mCode;
};
