// The start of a process that opens files: standard descriptors filled, SIGXFSZ ignored.
#include "platform/process_setup.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr char NULL_DEVICE[] = "/dev/null";
constexpr int STANDARD_DESCRIPTORS = 3;  // standard input, output and error

}  // namespace

bool process_prepare() {
    for (int standard = 0; standard < STANDARD_DESCRIPTORS; ++standard) {
        if (fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, since those below it are open by now.
        // It stays open across exec: a child gets it as its own standard descriptor.
        const int opened = open(NULL_DEVICE, O_RDWR | O_NOCTTY);
        if (opened < 0) return false;
        if (opened != standard) {
            const bool moved = dup2(opened, standard) == standard;
            close(opened);
            if (!moved) return false;
        }
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}
