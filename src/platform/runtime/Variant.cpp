/*
 * Reads a Variant without throwing: a kind mismatch yields a static empty text or 0.
 */
#include "platform/runtime/Variant.h"

const std::string& Variant::Text() const {
    static const std::string kEmpty;
    const auto* text = std::get_if<std::string>(&mValue);
    return text != nullptr ? *text : kEmpty;
}

int64_t Variant::Number() const {
    const auto* number = std::get_if<int64_t>(&mValue);
    return number != nullptr ? *number : 0;
}
