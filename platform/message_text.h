// Text that came from outside (an argument, a file name, a library's reason) as a message
// on the terminal shows it: its control characters, which a terminal would obey, each
// shown as '?'.
#pragma once

#include <string>

// The text with every C0 control and DEL as '?', and every C1 control (U+0080 to U+009F)
// as the terminal would take it: where the locale's character set is UTF-8, written in
// UTF-8; elsewhere (ISO-8859-1, or C), as the single bytes 0x80 to 0x9F, which such a
// terminal obeys. Every other byte, a letter's of either set among them, stays as it is.
std::string message_text_shown(const std::string& text);
