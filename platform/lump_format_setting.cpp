// WAVEWAD_LUMP_FORMAT: the two values it takes, and the refusal of anything else.
#include "platform/lump_format_setting.h"

#include <cstdlib>

#include "platform/dos_names.h"

namespace {

// The values in the order the refusal names them.
const LumpFormat FORMATS[] = {LUMP_FORMAT_DMX, LUMP_FORMAT_WAV};
// How much of a refused setting is quoted back.
constexpr size_t QUOTED_MAX = 40;

}  // namespace

const char* lump_format_name(LumpFormat format) {
    return format == LUMP_FORMAT_WAV ? "wav" : "dmx";
}

bool lump_format_parse(const char* text, LumpFormat* format) {
    for (LumpFormat known : FORMATS) {
        if (dos_same_name(text, lump_format_name(known))) {
            *format = known;
            return true;
        }
    }
    return false;
}

bool lump_format_from_env(LumpFormat* format, std::string* error) {
    const char* value = std::getenv(LUMP_FORMAT_ENV);
    if (value == nullptr || *value == '\0') {
        *format = LUMP_FORMAT_DMX;
        return true;
    }
    if (lump_format_parse(value, format)) return true;
    std::string shown = dos_printable(value);
    if (shown.size() > QUOTED_MAX) shown = shown.substr(0, QUOTED_MAX) + "...";
    *error = std::string(LUMP_FORMAT_ENV) + "=\"" + shown + "\": want ";
    for (size_t i = 0; i < sizeof FORMATS / sizeof FORMATS[0]; ++i)
        *error += std::string(i == 0 ? "" : " or ") + lump_format_name(FORMATS[i]);
    return false;
}
