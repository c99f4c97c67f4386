// Code page 437 glyphs: known codes, the printable ASCII range, and the way back from a
// typed character to its code.
#include "platform/cp437.h"

#include <gtest/gtest.h>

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

}  // namespace
