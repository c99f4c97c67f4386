// The main screen's stored image and the version shown on it and in the exit banner.
#pragma once

#include "ui/console.h"

// "v1.00 (Apr 18 1994)": the title bar from column 18 and the banner's first line.
extern const char VERSION_TEXT[];

// The whole static 80x25 main screen in restore_rect's cell layout (character, then
// attribute), row 1 first: title bar, shaded background, configuration box with its
// labels, main-menu box with its heading and key legend, empty help-line row.
extern const unsigned char (&background_screen)[SCREEN_BYTES];
