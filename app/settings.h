// The two on/off settings of a run; only the main loop's toggles change them.
#pragma once

extern int backup_wad;          // 1: copy DOOM.WAD to DOOMWAD.BAK before installing
extern int registered_version;  // 1: registered game (61 sounds), 0: shareware (49)
