// The texts every operation shares: the titles of its message boxes and the room it
// formats file names and messages in.
#pragma once

// Room for one formatted file name or message: 79 characters and the terminator.
constexpr int OPERATION_TEXT_SIZE = 80;

constexpr char CANT_CONTINUE_TITLE[] = "Can't Continue";
constexpr char FATAL_ERROR_TITLE[] = "FATAL ERROR";
constexpr char SUCCESS_TITLE[] = "Success";
