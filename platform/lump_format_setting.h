// The format the converter stores sounds in: WAVEWAD_LUMP_FORMAT, read by both programs.
// The converter stores what it names; the switcher, whose environment every converter
// run inherits, refuses a setting it cannot take before anything is changed.
#pragma once

#include <string>

constexpr char LUMP_FORMAT_ENV[] = "WAVEWAD_LUMP_FORMAT";

enum LumpFormat {
    LUMP_FORMAT_DMX,  // the game's own digital sound lump, 8-bit: every engine plays it
    LUMP_FORMAT_WAV,  // a RIFF WAVE file, 16-bit: engines that hand lumps to SDL play it
};

// The setting's value for a format ("dmx", "wav").
const char* lump_format_name(LumpFormat format);
// The format a value names, in any case. Returns false for any other text.
bool lump_format_parse(const char* text, LumpFormat* format);
// The format the environment names: LUMP_FORMAT_DMX when WAVEWAD_LUMP_FORMAT is unset or
// empty. Returns false with a one-line reason that quotes the setting and names the
// values it takes (WAVEWAD_LUMP_FORMAT="mp3": want dmx or wav).
bool lump_format_from_env(LumpFormat* format, std::string* error);
