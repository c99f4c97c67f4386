// Code page 437 glyphs: known codes, the printable ASCII range, the way back from a
// typed character to its code, and what stands in for a glyph a terminal lacks.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Cp437Test, KnownGlyphs) {
    struct GlyphCase {
        int code;
        char32_t glyph;
    };
    // clang-format off
    const GlyphCase cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'},
        {0x07, U'\u2022'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'},
        {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},
        {0x5C, U'\\'},     {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0x84, U'\u00E4'}, {0x9E, U'\u20A7'}, {0xA8, U'\u00BF'}, {0xB0, U'\u2591'},
        {0xB1, U'\u2592'}, {0xB2, U'\u2593'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'},
        {0xBB, U'\u2557'}, {0xBC, U'\u255D'}, {0xC4, U'\u2500'}, {0xC8, U'\u255A'},
        {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xD9, U'\u2518'}, {0xDA, U'\u250C'},
        {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'},
        {0xF8, U'\u00B0'}, {0xFB, U'\u221A'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    // clang-format on
    for (const GlyphCase& c : cases) {
        EXPECT_EQ(static_cast<unsigned>(cp437_to_unicode(static_cast<unsigned char>(c.code))),
                  static_cast<unsigned>(c.glyph))
            << "code 0x" << std::hex << c.code;
    }
}

TEST(Cp437Test, PrintableAsciiIsItself) {
    for (int code = 0x20; code <= 0x7E; ++code) {
        EXPECT_EQ(cp437_to_unicode(static_cast<unsigned char>(code)), static_cast<char32_t>(code))
            << "code 0x" << std::hex << code;
    }
}

// Every code but 0x00 has a glyph of its own, so a typed glyph finds its code again.
TEST(Cp437Test, EveryGlyphLeadsBackToItsCode) {
    for (int code = 1; code <= 0xFF; ++code) {
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<unsigned char>(code))), code)
            << "code 0x" << std::hex << code;
    }
}

TEST(Cp437Test, CharactersOutsideTheCodePage) {
    struct BackCase {
        char32_t character;
        int code;
    };
    // clang-format off
    const BackCase cases[] = {
        {U' ', 0x20}, {U'\u00E4', 0x84}, {U'\u00DF', 0xE1}, {U'\u20AC', -1},
        {U'\u00E3', -1}, {U'\u4E2D', -1}, {U'\U0001F600', -1}, {0, -1},
    };
    // clang-format on
    for (const BackCase& c : cases) {
        EXPECT_EQ(cp437_from_unicode(c.character), c.code)
            << "U+" << std::hex << static_cast<unsigned>(c.character);
    }
}

TEST(Cp437Test, FallbacksWhereTheTerminalLacksAGlyph) {
    struct FallbackCase {
        int code;
        char line_drawing;
        char stand_in;
        bool reverse;
    };
    // clang-format off
    const FallbackCase cases[] = {
        // the window frames and the main screen's box
        {0xDA, 'l', '+', false}, {0xBF, 'k', '+', false}, {0xC0, 'm', '+', false},
        {0xD9, 'j', '+', false}, {0xC3, 't', '+', false}, {0xB4, 'u', '+', false},
        {0xC4, 'q', '-', false}, {0xB3, 'x', '|', false}, {0xC5, 'n', '+', false},
        {0xC1, 'v', '+', false}, {0xC2, 'w', '+', false},
        // double and mixed lines as single ones
        {0xCD, 'q', '=', false}, {0xBA, 'x', '|', false}, {0xC9, 'l', '+', false},
        {0xBC, 'j', '+', false}, {0xD5, 'l', '+', false}, {0xB6, 'u', '+', false},
        {0xCE, 'n', '+', false},
        // shades and blocks: the main screen's background, the progress bar
        {0xB0, 'a', '#', false}, {0xB1, 'a', '#', false}, {0xB2, 'a', '#', true},
        {0xDB, 0, ' ', true},    {0xDC, '0', '#', false}, {0xFE, '0', '#', false},
        // pictures the line-drawing set has, and ones it has not
        {0x1B, ',', '<', false}, {0x18, '-', '^', false}, {0x07, '~', '*', false},
        {0x04, '`', '*', false}, {0x01, 0, 'o', false},   {0x9C, '}', 'L', false},
        {0xF1, 'g', '+', false}, {0xF8, 'f', 'o', false}, {0xE3, '{', 'n', false},
        // letters without their accents, signs, blanks
        {0x82, 0, 'e', false},   {0x8E, 0, 'A', false},   {0xA5, 0, 'N', false},
        {0xE1, 0, 'B', false},   {0xAB, 0, '%', false},   {0xFF, 0, ' ', false},
        {0x00, 0, ' ', false},   {0x41, 0, 'A', false},   {0x7F, 0, '^', false},
    };
    // clang-format on
    for (const FallbackCase& c : cases) {
        const Cp437Fallback got = cp437_fallback(static_cast<unsigned char>(c.code));
        EXPECT_EQ(got.line_drawing, c.line_drawing) << "code 0x" << std::hex << c.code;
        EXPECT_EQ(got.stand_in, c.stand_in) << "code 0x" << std::hex << c.code;
        EXPECT_EQ(got.reverse, c.reverse) << "code 0x" << std::hex << c.code;
    }
}

// Whatever the code, the fallback is something every terminal shows: a printable ASCII
// stand-in (the code itself where it is one), and a letter of the VT100 line-drawing set.
TEST(Cp437Test, EveryFallbackIsShownEverywhere) {
    const char* const VT100_LINE_DRAWING = "`afgjklmnopqrstuvwxyz{|}~,+-.0";
    for (int code = 0; code <= 0xFF; ++code) {
        const Cp437Fallback got = cp437_fallback(static_cast<unsigned char>(code));
        EXPECT_TRUE(got.stand_in >= 0x20 && got.stand_in <= 0x7E) << "code 0x" << std::hex << code;
        if (code >= 0x20 && code <= 0x7E) {
            EXPECT_EQ(got.stand_in, code) << "code 0x" << std::hex << code;
        }
        if (got.line_drawing != 0) {
            EXPECT_NE(std::strchr(VT100_LINE_DRAWING, got.line_drawing), nullptr)
                << "code 0x" << std::hex << code;
        }
    }
}

}  // namespace
