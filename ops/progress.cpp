// The progress window: a red framed window with a 28-cell bar whose marks never go away.
#include "ops/progress.h"

#include "platform/cp437.h"
#include "ui/console.h"
#include "ui/window.h"

constexpr int PROGRESS_LEFT = 21;
constexpr int PROGRESS_TOP = 15;
constexpr int PROGRESS_RIGHT = 60;
constexpr int PROGRESS_BOTTOM = 21;
constexpr int PROGRESS_COLOUR = RED;
constexpr int BAR_ROW = 19;
constexpr int LABEL_COLUMN = 23;  // "0% " stands in front of the bar
constexpr int BAR_COLUMN = 26;    // first cell of the bar
constexpr int LABEL_COLOUR = YELLOW;
constexpr int EMPTY_COLOUR = LIGHT_GREY;
constexpr int MARK_COLOUR = LIGHT_CYAN;
constexpr char EMPTY_CELL = CP437_LIGHT_SHADE;
constexpr char MARK_TEXT[] = {CP437_DARK_SHADE, '\0'};

void open_progress(const char* title) {
    draw_window(PROGRESS_LEFT, PROGRESS_TOP, PROGRESS_RIGHT, PROGRESS_BOTTOM, PROGRESS_COLOUR,
                title);
    goto_xy(LABEL_COLUMN, BAR_ROW);
    set_background(PROGRESS_COLOUR);
    set_foreground(LABEL_COLOUR);
    write_text("0% ");
    char bar[PROGRESS_CELLS + 1];
    for (int cell = 0; cell < PROGRESS_CELLS; ++cell) bar[cell] = EMPTY_CELL;
    bar[PROGRESS_CELLS] = '\0';
    set_foreground(EMPTY_COLOUR);
    write_text(bar);
    set_foreground(LABEL_COLOUR);
    write_text(" 100%");
    set_foreground(MARK_COLOUR);
}

void show_progress(int16_t percent) {
    // The column is worked out in 16-bit arithmetic, as the bar has always done it.
    int16_t scaled = static_cast<int16_t>(percent * PROGRESS_CELLS);
    int16_t column = static_cast<int16_t>(scaled / 100 + BAR_COLUMN);
    goto_xy(column, BAR_ROW);
    write_text(MARK_TEXT);
    // The work the bar measures comes next and may block for long (a block copy, the
    // final flush to disk, a converter run): the screen shows the bar as it now is.
    console_flush();
}
