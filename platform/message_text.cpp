// Control characters in message text, shown instead of obeyed.
#include "platform/message_text.h"

namespace {

constexpr unsigned char UTF8_C1_LEAD = 0xC2;  // U+0080 to U+00BF begin with it
constexpr unsigned char UTF8_C1_LAST = 0x9F;  // the second byte of U+009F

bool is_c0_or_delete(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string message_text_shown(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == UTF8_C1_LEAD && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= UTF8_C1_LAST) {
            shown += '?';
            ++i;
        } else {
            shown += is_c0_or_delete(c) ? '?' : text[i];
        }
    }
    return shown;
}
