// The Install/Extract submenu over the main-menu box.
#pragma once

// Returns 0 when nothing was done (Esc, or a failed precondition the player was told
// of), -1 when an operation ran and the program is to end.
int choose_action();
