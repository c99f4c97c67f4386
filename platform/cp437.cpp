// Code page 437 as the PC screen draws it, and what stands in for its glyphs on a
// terminal whose character set lacks them; one row of each table per 16 codes.
#include "platform/cp437.h"

namespace {

constexpr int CP437_CODES = 256;

// clang-format off
const char32_t CP437_GLYPHS[CP437_CODES] = {
/* 0x00 */ U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
/* 0x10 */ U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
/* 0x20 */ U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'',U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
/* 0x30 */ U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
/* 0x40 */ U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
/* 0x50 */ U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\',U']', U'^', U'_',
/* 0x60 */ U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
/* 0x70 */ U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
/* 0x80 */ U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
/* 0x90 */ U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
/* 0xA0 */ U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
/* 0xB0 */ U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
/* 0xC0 */ U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
/* 0xD0 */ U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
/* 0xE0 */ U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
/* 0xF0 */ U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

// The terminal line-drawing set's nearest character for each code (blank: none). Double
// and mixed lines become single ones; light and medium shades the checkerboard, the dark
// shade the checkerboard reversed; half blocks and the small square the solid block
// ('0'). Pictures that have one: diamond, bullet, arrows, corner, pound, pi, plus-minus,
// greater and less or equal, degree.
// clang-format off
const char LINE_DRAWING[] =
/* 0x00 */ "    `  ~        "
/* 0x10 */ "        -.+,m   "
/* 0x20 */ "                "
/* 0x30 */ "                "
/* 0x40 */ "                "
/* 0x50 */ "                "
/* 0x60 */ "                "
/* 0x70 */ "                "
/* 0x80 */ "                "
/* 0x90 */ "            }   "
/* 0xA0 */ "                "
/* 0xB0 */ "aaaxuuukkuxkjjjk"
/* 0xC0 */ "mvwtqnttmlvwtqnv"
/* 0xD0 */ "vwwmmllnnjl 0000"
/* 0xE0 */ "   {            "
/* 0xF0 */ " gzy    f~~   0 ";

// Printable ASCII for every code: itself where it is ASCII, else the letter without its
// accent, the nearest sign, '+' for line crossings and corners, '#' for shades.
const char STAND_INS[] =
/* 0x00 */ " oo*****#o#oodd*"
/* 0x10 */ "><|!PS_|^v><L-^v"
/* 0x20 */ " !\"#$%&'()*+,-./"
/* 0x30 */ "0123456789:;<=>?"
/* 0x40 */ "@ABCDEFGHIJKLMNO"
/* 0x50 */ "PQRSTUVWXYZ[\\]^_"
/* 0x60 */ "`abcdefghijklmno"
/* 0x70 */ "pqrstuvwxyz{|}~^"
/* 0x80 */ "CueaaaaceeeiiiAA"
/* 0x90 */ "EaAooouuyOUcLYPf"
/* 0xA0 */ "aiounNao?--%%!<>"
/* 0xB0 */ "###|++++++|+++++"
/* 0xC0 */ "++++-++++++++=++"
/* 0xD0 */ "+++++++++++ ####"
/* 0xE0 */ "aBGnEsutFOOd8fen"
/* 0xF0 */ "=+><||/~o..vn2# ";
// clang-format on
static_assert(sizeof LINE_DRAWING == CP437_CODES + 1 && sizeof STAND_INS == CP437_CODES + 1,
              "one entry for every code");

constexpr char NO_LINE_DRAWING = ' ';

}  // namespace

char32_t cp437_to_unicode(unsigned char code) { return CP437_GLYPHS[code]; }

int cp437_from_unicode(char32_t character) {
    // Code 0x00 shares the blank with 0x20; a typed blank is always 0x20.
    for (int code = 1; code < CP437_CODES; ++code) {
        if (CP437_GLYPHS[code] == character) return code;
    }
    return -1;
}

Cp437Fallback cp437_fallback(unsigned char code) {
    const char line_drawing = LINE_DRAWING[code];
    return {line_drawing == NO_LINE_DRAWING ? '\0' : line_drawing, STAND_INS[code],
            code == static_cast<unsigned char>(CP437_DARK_SHADE) ||
                code == static_cast<unsigned char>(CP437_FULL_BLOCK)};
}
