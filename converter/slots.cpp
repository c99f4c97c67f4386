// The slot table, fixed here once. Slots 1-49 are the sounds every shareware game data
// file has, in the game's own sound order; 50-61 the registered game's own, likewise.
#include "converter/slots.h"

#include <cstring>

#include "platform/dos_names.h"

namespace {

// clang-format off
const char* const SLOT_LUMP_NAMES[SLOT_COUNT] = {
    // 1-16
    "DSPISTOL", "DSSHOTGN", "DSSGCOCK", "DSSAWUP",  "DSSAWIDL", "DSSAWFUL", "DSSAWHIT", "DSRLAUNC",
    "DSRXPLOD", "DSFIRSHT", "DSFIRXPL", "DSPSTART", "DSPSTOP",  "DSDOROPN", "DSDORCLS", "DSSTNMOV",
    // 17-32
    "DSSWTCHN", "DSSWTCHX", "DSPLPAIN", "DSDMPAIN", "DSPOPAIN", "DSSLOP",   "DSITEMUP", "DSWPNUP",
    "DSOOF",    "DSTELEPT", "DSPOSIT1", "DSPOSIT2", "DSPOSIT3", "DSBGSIT1", "DSBGSIT2", "DSSGTSIT",
    // 33-49
    "DSBRSSIT", "DSSGTATK", "DSCLAW",   "DSPLDETH", "DSPDIEHI", "DSPODTH1", "DSPODTH2", "DSPODTH3",
    "DSBGDTH1", "DSBGDTH2", "DSSGTDTH", "DSBRSDTH", "DSPOSACT", "DSBGACT",  "DSDMACT",  "DSNOWAY",
    "DSBAREXP",
    // 50-61
    "DSPLASMA", "DSBFG",    "DSCACSIT", "DSCYBSIT", "DSSPISIT", "DSSKLATK", "DSCACDTH", "DSSKLDTH",
    "DSCYBDTH", "DSSPIDTH", "DSHOOF",   "DSMETAL",
};
// clang-format on

}  // namespace

const char* slot_lump_name(int slot) {
    if (slot < SLOT_FIRST || slot >= SLOT_FIRST + SLOT_COUNT) return nullptr;
    return SLOT_LUMP_NAMES[slot - SLOT_FIRST];
}

int slot_parse(const char* text) {
    // Leading zeros ("07") are fine; stopping as soon as the value is too large keeps
    // any run of digits from overflowing.
    if (text == nullptr || *text == '\0') return 0;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + (*p - '0');
        if (value >= SLOT_FIRST + SLOT_COUNT) return 0;
    }
    return value >= SLOT_FIRST ? value : 0;
}

namespace {

bool is_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string sound_parse(const char* text) {
    const int slot = slot_parse(text);
    if (slot != 0) return slot_lump_name(slot);
    if (text == nullptr) return "";
    const size_t prefix = std::strlen(SOUND_LUMP_PREFIX);
    const size_t length = std::strlen(text);
    if (length <= prefix || length > prefix + SOUND_LUMP_SUFFIX_MAX) return "";
    std::string name;
    for (size_t i = 0; i < length; ++i) {
        if (!is_letter_or_digit(text[i])) return "";
        name += dos_ascii_upper(text[i]);
    }
    return name.compare(0, prefix, SOUND_LUMP_PREFIX) == 0 ? name : "";
}

int lump_slot(const char* lump_name) {
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        if (dos_same_name(slot_lump_name(slot), lump_name)) return slot;
    }
    return 0;
}
