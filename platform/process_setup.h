// What both programs do first in main, before they open anything.
#pragma once

// Makes the process safe to open files in. Any of descriptors 0, 1 and 2 that is closed
// is opened onto /dev/null, so that no file opened later becomes a standard stream
// (where an error or abort message would be written into it); and SIGXFSZ is ignored,
// so that a file size limit is a write error (EFBIG) that the normal failure paths
// handle. Returns false when /dev/null cannot be opened: the program should stop at once.
bool process_prepare();
