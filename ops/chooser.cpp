// The Install/Extract submenu: drawn over the main-menu box, taken off again before
// the chosen operation runs.
#include "ops/chooser.h"

#include "ops/extract.h"
#include "ops/install.h"
#include "ui/console.h"
#include "ui/menu.h"
#include "ui/window.h"

// Saves the screen under a small window, lets the player pick in it, and puts the screen back
// before either operation draws its own boxes, passing that operation's result straight through.
constexpr int CHOOSER_LEFT = 28;
constexpr int CHOOSER_TOP = 15;
constexpr int CHOOSER_RIGHT = 53;
constexpr int CHOOSER_BOTTOM = 20;
constexpr int CHOOSER_COLOUR = BROWN;
constexpr int CHOOSER_SAVE_BYTES = 2000;
constexpr int16_t CHOICE_INSTALL = 0;
constexpr int16_t CHOICE_EXTRACT = 1;

int choose_action() {
    unsigned char under_window[CHOOSER_SAVE_BYTES];
    // The corners here and in the restore must match; counting both edges they span 26 columns by
    // 6 rows, 156 cells, which under_window has to hold.
    save_rect(CHOOSER_LEFT, CHOOSER_TOP, CHOOSER_RIGHT, CHOOSER_BOTTOM, under_window);
    draw_window(CHOOSER_LEFT, CHOOSER_TOP, CHOOSER_RIGHT, CHOOSER_BOTTOM, CHOOSER_COLOUR,
                "Install/Extract");
    int16_t choice = select_menu(action_menu, CHOICE_INSTALL);
    restore_rect(CHOOSER_LEFT, CHOOSER_TOP, CHOOSER_RIGHT, CHOOSER_BOTTOM, under_window);
    if (choice == CHOICE_INSTALL) return install_sounds();
    if (choice == CHOICE_EXTRACT) return extract_sounds();
    return 0;
}
