// Framed windows (border, title row, separator, blank body) and the modal one-line
// message box that puts back what it covered.
#include "ui/window.h"

#include <cstring>

#include "platform/cp437.h"
#include "ui/console.h"

namespace {

constexpr char BLANK = ' ';

// Message boxes always stand on these rows, the message on the middle body row.
constexpr int BOX_TOP = 14;
constexpr int BOX_BOTTOM = 20;
constexpr int BOX_MESSAGE_ROW = 18;
constexpr int BOX_COLOUR = MAGENTA;
constexpr int BOX_MESSAGE_FOREGROUND = WHITE;  // on the box colour
constexpr int BOX_MARGIN = 2;                  // cells between the frame's edge and the text
constexpr int BOX_SAVE_CELLS = 1000;           // room for what a box covers
constexpr int BOX_SAVE_BYTES = BOX_SAVE_CELLS * TERM_CELL_BYTES;
static_assert(SCREEN_COLUMNS * (BOX_BOTTOM - BOX_TOP + 1) <= BOX_SAVE_CELLS,
              "a full-width box fits");

// Fills run with count copies of glyph; the run never outgrows a screen row.
void make_run(char* run, int count, char glyph) {
    if (count < 0) count = 0;
    if (count > SCREEN_COLUMNS) count = SCREEN_COLUMNS;
    std::memset(run, glyph, static_cast<size_t>(count));
    run[count] = '\0';
}

// One row of the frame: its first glyph, the run, its last glyph.
void write_frame_row(char first, const char* run, char last) {
    const char format[] = {first, '%', 's', last, '\0'};
    write_format(format, run);
}

void set_frame_colours(int colour) {
    set_foreground(colour + TERM_BRIGHT_BIT);  // the colour's light variant
    set_background(colour);
}

}  // namespace

void draw_window(int left, int top, int right, int bottom, int colour, const char* title) {
    ConsoleState saved;
    get_console_state(&saved);

    set_frame_colours(colour);
    char run[SCREEN_COLUMNS + 1];
    const int inner = right - left - 1;
    make_run(run, inner, CP437_HORIZONTAL);
    goto_xy(left, top);
    write_frame_row(CP437_TOP_LEFT, run, CP437_TOP_RIGHT);
    goto_xy(left, top + 2);
    write_frame_row(CP437_LEFT_TEE, run, CP437_RIGHT_TEE);
    goto_xy(left, bottom);
    write_frame_row(CP437_BOTTOM_LEFT, run, CP437_BOTTOM_RIGHT);

    make_run(run, inner, BLANK);
    const char vertical[] = {CP437_VERTICAL, '\0'};
    goto_xy(left, top + 1);
    write_text(vertical);
    set_foreground(colour);
    set_background(LIGHT_GREY);
    write_text(run);

    // The title stands one column right of true centre; the screens were laid out so.
    const int title_length = static_cast<int>(std::strlen(title));
    const int half_spare = (right - left - 3 - title_length) / 2;
    goto_xy(left + 3 + half_spare, top + 1);
    write_text(title);

    set_frame_colours(colour);
    goto_xy(right, top + 1);
    write_text(vertical);

    for (int y = top + 3; y <= bottom - 1; ++y) {
        goto_xy(left, y);
        write_frame_row(CP437_VERTICAL, run, CP437_VERTICAL);
    }

    set_attribute(saved.attribute);
    goto_xy(saved.x, saved.y);
}

void message_box(const char* message, const char* title) {
    const int message_length = static_cast<int>(std::strlen(message));
    const int title_length = static_cast<int>(std::strlen(title));
    const int longer = message_length > title_length ? message_length : title_length;
    const int width = longer + 2 * BOX_MARGIN;
    const int left = (SCREEN_COLUMNS - width) / 2 + 1;
    const int right = left + width - 1;

    unsigned char under[BOX_SAVE_BYTES];
    save_rect(left, BOX_TOP, right, BOX_BOTTOM, under);
    draw_window(left, BOX_TOP, right, BOX_BOTTOM, BOX_COLOUR, title);

    ConsoleState saved;
    get_console_state(&saved);
    goto_xy(left + BOX_MARGIN, BOX_MESSAGE_ROW);
    set_attribute(BOX_MESSAGE_FOREGROUND);
    set_background(BOX_COLOUR);
    write_text(message);

    // Any key closes the box; an extended key leaves its scan code for the next reader.
    read_key();

    restore_rect(left, BOX_TOP, right, BOX_BOTTOM, under);
    set_attribute(saved.attribute);
    goto_xy(saved.x, saved.y);
}
