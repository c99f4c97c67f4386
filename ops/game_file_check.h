// The check both operations make first: the game file stands in the DOOM directory.
#pragma once

// True when the game file stands in the DOOM directory; otherwise the player is told in
// a "Can't Continue" box (after the key, false).
bool game_file_found();
