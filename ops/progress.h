// The progress window of an operation and its bar.
#pragma once

#include <cstdint>

constexpr int16_t PROGRESS_CELLS = 28;  // cells of the progress bar

// Draws the progress window with an empty bar; leaves light cyan on red current.
void open_progress(const char* title);
// Marks the bar cell for a percentage from 0 to 100 (100 marks the blank before "100%").
void show_progress(int16_t percent);
