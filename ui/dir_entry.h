// Typing a new sound or DOOM directory in place in the settings panel.
#pragma once

constexpr int DIR_INPUT_MAX = 26;  // read_line's maximum: 25 characters and the NUL

void edit_sound_dir();
void edit_doom_dir();
// Lowers every byte 0x60-0x7F by 0x20, in place; bytes from 0x80 stay.
void upcase_text(char* text);
