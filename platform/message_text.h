// Text that came from outside (an argument, a file name, a library's reason) as a message
// on the terminal shows it: its control characters, which a terminal would obey, each
// shown as '?'.
#pragma once

#include <string>

// The text with every C0 control, DEL, and C1 control written in UTF-8 (U+0080 to U+009F)
// as '?'; every other byte, a UTF-8 letter's among them, as it is.
std::string message_text_shown(const std::string& text);
