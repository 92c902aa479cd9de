#pragma once

#include <optional>
#include <string>

// A value tagged with its kind: empty, or text. Records keep directory GUIDs in one and hand
// their names out as one.
class Variant {
public:
    Variant() = default;
    explicit Variant(std::string text) : mText(std::move(text)) {}

    bool IsEmpty() const { return !mText.has_value(); }
    bool IsText() const { return mText.has_value(); }
    // The text, or the empty text for an empty variant.
    const std::string& Text() const;

    bool operator==(const Variant&) const = default;

private:
    std::optional<std::string> mText;
};
