#include "platform/runtime/Variant.h"

const std::string& Variant::Text() const {
    static const std::string kEmpty;
    return mText ? *mText : kEmpty;
}
