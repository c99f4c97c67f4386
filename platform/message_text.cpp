// Control characters in message text, shown instead of obeyed, as the locale's character
// set (the terminal's) would have them.
#include "platform/message_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned char UTF8_C1_LEAD = 0xC2;  // U+0080 to U+00BF begin with it
constexpr unsigned char C1_FIRST = 0x80;
constexpr unsigned char C1_LAST = 0x9F;

bool is_c0_or_delete(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool is_c1(unsigned char c) { return c >= C1_FIRST && c <= C1_LAST; }

bool names_utf8(const char* charset) {
    std::string lowered;
    for (const char* p = charset; *p != '\0' && *p != '@'; ++p)
        if (*p != '-') lowered += char(std::tolower(static_cast<unsigned char>(*p)));
    return lowered == "utf8";
}

// The character set of the locale the environment names for character classes (LC_ALL,
// else LC_CTYPE, else LANG), read from its name as the C library reads it: a locale
// names its set after the dot ("en_US.UTF-8"); one that names none, C among them, is
// no UTF-8 locale. The name is read, not the locale loaded, so that a program need not
// take the locale on, nor have it installed, to show its messages safely.
bool locale_is_utf8() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        const char* charset = std::strchr(value, '.');
        return charset != nullptr && names_utf8(charset + 1);
    }
    return false;
}

}  // namespace

std::string message_text_shown(const std::string& text) {
    const bool utf8 = locale_is_utf8();
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (utf8 && c == UTF8_C1_LEAD && i + 1 < text.size() &&
            is_c1(static_cast<unsigned char>(text[i + 1]))) {
            shown += '?';
            ++i;
        } else if (is_c0_or_delete(c) || (!utf8 && is_c1(c))) {
            shown += '?';
        } else {
            shown += text[i];
        }
    }
    return shown;
}
