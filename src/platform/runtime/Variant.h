#pragma once

#include <cstdint>
#include <string>
#include <variant>

// A value tagged with its kind: empty, text, or a whole number. Records keep directory GUIDs
// in one and hand their names out as one; a collection's Item takes one, a key text or a
// 1-based position.
class Variant {
public:
    Variant() = default;
    explicit Variant(std::string text) : mValue(std::move(text)) {}
    explicit Variant(const char* text) : mValue(std::string(text)) {}
    explicit Variant(int64_t number) : mValue(number) {}
    explicit Variant(int32_t number) : mValue(static_cast<int64_t>(number)) {}

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(mValue); }
    bool IsText() const { return std::holds_alternative<std::string>(mValue); }
    bool IsNumber() const { return std::holds_alternative<int64_t>(mValue); }
    // The text, or the empty text for an empty variant or a number.
    const std::string& Text() const;
    // The number, or 0 for an empty variant or a text.
    int64_t Number() const;

    // Equal when of the same kind with the same value (texts compared exactly).
    bool operator==(const Variant&) const = default;

private:
    std::variant<std::monostate, std::string, int64_t> mValue;
};
