// Framed windows with a title row, and modal one-line message boxes that put back
// what they covered.
#pragma once

// Draws a framed window in colour 0-7 with a title row and a blank body; the
// console's attribute and cursor are as before afterwards. Keeps nothing it covers.
void draw_window(int left, int top, int right, int bottom, int colour, const char* title);
// Shows a message centred on rows 14-20, waits for one key, restores the screen,
// attribute and cursor.
void message_box(const char* message, const char* title);
