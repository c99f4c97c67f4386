// The main screen's stored image, built at compile time from one description per row,
// so that it is part of the program's data and drawn in one copy.
#include "app/main_screen.h"

#include "platform/cp437.h"

const char VERSION_TEXT[] = "v1.00 (Apr 18 1994)";

namespace {

// The image's glyphs.
constexpr char SHADE = CP437_MEDIUM_SHADE;
constexpr char TOP_LEFT = CP437_TOP_LEFT;
constexpr char TOP_RIGHT = CP437_TOP_RIGHT;
constexpr char BOTTOM_LEFT = CP437_BOTTOM_LEFT;
constexpr char BOTTOM_RIGHT = CP437_BOTTOM_RIGHT;
constexpr char HORIZONTAL = CP437_HORIZONTAL;
constexpr char VERTICAL = CP437_VERTICAL;
constexpr char TEE_LEFT = CP437_LEFT_TEE;
constexpr char TEE_RIGHT = CP437_RIGHT_TEE;
constexpr char BLANK = ' ';

// The image's colours.
constexpr unsigned char TITLE_BAR = term_attribute(BLACK, LIGHT_GREY);
constexpr unsigned char SHADED = term_attribute(LIGHT_GREY, BLUE);
constexpr unsigned char CONFIG_BOX = term_attribute(DARK_GREY, LIGHT_GREY);
constexpr unsigned char HELP_ROW = term_attribute(DARK_GREY, LIGHT_GREY);
constexpr unsigned char MENU_FRAME = term_attribute(LIGHT_CYAN, BLUE);
constexpr unsigned char MENU_HEADING = term_attribute(BLUE, LIGHT_GREY);
constexpr unsigned char MENU_ENTRY = term_attribute(WHITE, BLUE);
constexpr unsigned char LEGEND_KEY = term_attribute(LIGHT_GREEN, BLUE);

constexpr int CONFIG_LEFT = 17;
constexpr int CONFIG_RIGHT = 64;
constexpr int LABEL_COLUMN = 19;
constexpr int MENU_LEFT = 24;
constexpr int MENU_RIGHT = 57;

struct ScreenImage {
    unsigned char bytes[SCREEN_BYTES];
};

// Characters and attribute of columns from..to of a row.
constexpr void fill(ScreenImage& image, int y, int from, int to, char glyph, unsigned char attr) {
    for (int x = from; x <= to; ++x) {
        image.bytes[term_cell_offset(x, y) + TERM_CODE_BYTE] = static_cast<unsigned char>(glyph);
        image.bytes[term_cell_offset(x, y) + TERM_ATTRIBUTE_BYTE] = attr;
    }
}

// Attribute only, characters kept.
constexpr void paint(ScreenImage& image, int y, int from, int to, unsigned char attr) {
    for (int x = from; x <= to; ++x)
        image.bytes[term_cell_offset(x, y) + TERM_ATTRIBUTE_BYTE] = attr;
}

// Characters only, from column x, attributes kept.
constexpr void text(ScreenImage& image, int y, int x, const char* chars) {
    for (int i = 0; chars[i] != '\0'; ++i)
        image.bytes[term_cell_offset(x + i, y) + TERM_CODE_BYTE] =
            static_cast<unsigned char>(chars[i]);
}

// A box row: edge glyph, inner glyphs, edge glyph, all in one attribute.
constexpr void box_row(ScreenImage& image, int y, int left, int right, char first, char inner,
                       char last, unsigned char attr) {
    fill(image, y, left, left, first, attr);
    fill(image, y, left + 1, right - 1, inner, attr);
    fill(image, y, right, right, last, attr);
}

constexpr ScreenImage build_background() {
    ScreenImage image{};

    fill(image, 1, 1, SCREEN_COLUMNS, BLANK, TITLE_BAR);
    text(image, 1, 2, "Wavewadswitcher");
    for (int y = 2; y <= 24; ++y) fill(image, y, 1, SCREEN_COLUMNS, SHADE, SHADED);
    fill(image, SCREEN_ROWS, 1, SCREEN_COLUMNS, BLANK, HELP_ROW);

    // Configuration box, rows 3-10: heading, separator, four labels whose colons
    // stand in column 36; the values go from column 38.
    box_row(image, 3, CONFIG_LEFT, CONFIG_RIGHT, TOP_LEFT, HORIZONTAL, TOP_RIGHT, CONFIG_BOX);
    box_row(image, 4, CONFIG_LEFT, CONFIG_RIGHT, VERTICAL, BLANK, VERTICAL, CONFIG_BOX);
    text(image, 4, LABEL_COLUMN, "Current Configuration:");
    box_row(image, 5, CONFIG_LEFT, CONFIG_RIGHT, TEE_LEFT, HORIZONTAL, TEE_RIGHT, CONFIG_BOX);
    const char* const labels[] = {
        "Backup WAD file? :", "Sound file dir.  :", "DOOM directory   :", "Registered vers. :"};
    for (int i = 0; i < 4; ++i) {
        box_row(image, 6 + i, CONFIG_LEFT, CONFIG_RIGHT, VERTICAL, BLANK, VERTICAL, CONFIG_BOX);
        text(image, 6 + i, LABEL_COLUMN, labels[i]);
    }
    box_row(image, 10, CONFIG_LEFT, CONFIG_RIGHT, BOTTOM_LEFT, HORIZONTAL, BOTTOM_RIGHT,
            CONFIG_BOX);

    // Main-menu box, rows 12-23: heading, separator, entry rows 15-20 (only 15-19 in
    // the entries' colours), separator, key legend.
    box_row(image, 12, MENU_LEFT, MENU_RIGHT, TOP_LEFT, HORIZONTAL, TOP_RIGHT, MENU_FRAME);
    box_row(image, 13, MENU_LEFT, MENU_RIGHT, VERTICAL, BLANK, VERTICAL, MENU_FRAME);
    paint(image, 13, MENU_LEFT + 1, MENU_RIGHT - 1, MENU_HEADING);
    text(image, 13, 36, "Main Menu");
    box_row(image, 14, MENU_LEFT, MENU_RIGHT, TEE_LEFT, HORIZONTAL, TEE_RIGHT, MENU_FRAME);
    for (int y = 15; y <= 20; ++y)
        box_row(image, y, MENU_LEFT, MENU_RIGHT, VERTICAL, BLANK, VERTICAL, MENU_FRAME);
    for (int y = 15; y <= 19; ++y) paint(image, y, MENU_LEFT + 1, MENU_RIGHT - 1, MENU_ENTRY);
    box_row(image, 21, MENU_LEFT, MENU_RIGHT, TEE_LEFT, HORIZONTAL, TEE_RIGHT, MENU_FRAME);
    box_row(image, 22, MENU_LEFT, MENU_RIGHT, VERTICAL, BLANK, VERTICAL, MENU_FRAME);
    text(image, 22, 26, "ESC=Abort");
    text(image, 22, 44, "ENTER=Accept");
    // The key names are green, their words white; the green starts one blank early
    // before ENTER, which looks the same as the frame colour there.
    paint(image, 22, 26, 28, LEGEND_KEY);
    paint(image, 22, 30, 34, MENU_ENTRY);
    paint(image, 22, 43, 48, LEGEND_KEY);
    paint(image, 22, 50, 55, MENU_ENTRY);
    box_row(image, 23, MENU_LEFT, MENU_RIGHT, BOTTOM_LEFT, HORIZONTAL, BOTTOM_RIGHT, MENU_FRAME);

    return image;
}

constexpr ScreenImage background_image = build_background();

}  // namespace

const unsigned char (&background_screen)[SCREEN_BYTES] = background_image.bytes;
