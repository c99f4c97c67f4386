// Code page 437, the PC screen's character set, and Unicode: how the terminal shows each
// cell's character and how a typed character turns back into a PC code.
#pragma once

// The glyphs the screens are drawn with, by name.
constexpr char CP437_LIGHT_SHADE = '\xB0';   // the empty cells of a progress bar
constexpr char CP437_MEDIUM_SHADE = '\xB1';  // the main screen's background
constexpr char CP437_DARK_SHADE = '\xB2';    // a progress bar's marks
constexpr char CP437_FULL_BLOCK = '\xDB';
constexpr char CP437_VERTICAL = '\xB3';
constexpr char CP437_HORIZONTAL = '\xC4';
constexpr char CP437_TOP_LEFT = '\xDA';
constexpr char CP437_TOP_RIGHT = '\xBF';
constexpr char CP437_BOTTOM_LEFT = '\xC0';
constexpr char CP437_BOTTOM_RIGHT = '\xD9';
constexpr char CP437_LEFT_TEE = '\xC3';   // a separator's left end
constexpr char CP437_RIGHT_TEE = '\xB4';  // and its right end

// The glyph a PC screen shows for a code; the control codes have their pictures (code 27
// is the left arrow), codes 0x00 and 0x20 are blank.
char32_t cp437_to_unicode(unsigned char code);
// The code whose glyph is this character; returns -1 when code page 437 has none.
// A blank gives 0x20, never 0x00.
int cp437_from_unicode(char32_t character);

// How a code is shown where the terminal's character set lacks its glyph: a character
// of the terminal's own line-drawing set, named by its VT100 letter (as in the terminal
// description's acsc: 'q' is the horizontal line), or else a printable ASCII stand-in;
// in reverse video when `reverse` (a solid block is a reversed blank).
struct Cp437Fallback {
    char line_drawing;  // 0 when the set has nothing near it
    char stand_in;      // always set: for places without the line-drawing set
    bool reverse;
};
Cp437Fallback cp437_fallback(unsigned char code);
