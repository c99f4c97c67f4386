// Benchmark of what the terminal backend sends: the switcher runs on a pseudo-terminal
// of 80x25 (TERM=xterm-256color) and this program plays the terminal, typing keys and
// counting the bytes that arrive for the first full screen and for each key after it.
//
// The switcher runs in a forked child on the terminal backend, wrapped so that every
// key read first tells the parent, through a pipe, that the screen is sent and the
// program waits. The parent counts every byte that arrives on its side of the terminal,
// and after a notice reads what is left, which the blocked child can no longer add to.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/switcher.h"
#include "platform/term_curses.h"
#include "ui/console.h"

namespace {

// The terminal plays one exactly the size of the screen.
constexpr int TERMINAL_COLUMNS = SCREEN_COLUMNS;
constexpr int TERMINAL_ROWS = SCREEN_ROWS;
// After a notice the child is blocked; this much quiet means the terminal is drained.
constexpr int DRAIN_QUIET_MS = 100;
constexpr int STEP_TIMEOUT_MS = 10000;
constexpr long ARROW_SHARE_LIMIT = 10;  // one arrow key: under a tenth of the full screen

struct Step {
    const char* what;  // what the key does in the main menu
    const char* keys;  // the bytes a terminal in keypad mode sends for it
};

// Every key is answered by a notice, except the last, which ends the program.
// clang-format off
const Step STEPS[] = {
    {"Down arrow: highlight moves to the second entry", "\x1bOB"},
    {"Up arrow: highlight moves back", "\x1bOA"},
    {"Enter: backup setting toggled", "\r"},
    {"Down arrow again", "\x1bOB"},
    {"Esc: exit, alternate screen left, banner printed", "\x1b"},
};
// clang-format on
constexpr int STEP_COUNT = sizeof STEPS / sizeof STEPS[0];

// --- the child: the switcher on the terminal backend, each key read announced ---

const TermBackend* real_backend = nullptr;
int notice_fd = -1;

constexpr char NOTICE = 'k';

int announced_read_key(const TermScreen& screen) {
    real_backend->flush(screen);
    if (write(notice_fd, &NOTICE, sizeof NOTICE) != static_cast<ssize_t>(sizeof NOTICE)) _exit(3);
    return real_backend->read_key(screen);
}

[[noreturn]] void run_child() {
    setenv("TERM", "xterm-256color", 1);
    real_backend = term_curses_backend();
    static TermBackend announced = *real_backend;
    announced.read_key = announced_read_key;
    if (!console_open(&announced)) _exit(2);
    const int status = run_switcher();
    console_close();
    _exit(status);
}

// --- the parent: the terminal ---

// Reads the terminal until a notice arrives (returning true) or the terminal closes;
// every byte read is added to *received.
bool read_until_notice(int master, int notices, long* received) {
    bool noticed = false;
    int timeout = STEP_TIMEOUT_MS;
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {notices, POLLIN, 0}};
        const int ready = poll(fds, noticed ? 1 : 2, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return noticed;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return noticed;  // the child closed the terminal
            *received += n;
        }
        if (!noticed && (fds[1].revents & POLLIN)) {
            char notice = 0;
            if (read(notices, &notice, sizeof notice) != sizeof notice) return false;
            noticed = true;
            timeout = DRAIN_QUIET_MS;
        }
    }
}

}  // namespace

int main() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        std::perror("pipe");
        return 1;
    }
    winsize size = {};
    size.ws_col = TERMINAL_COLUMNS;
    size.ws_row = TERMINAL_ROWS;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (child == 0) {
        close(pipe_fds[0]);
        notice_fd = pipe_fds[1];
        run_child();
    }
    close(pipe_fds[1]);
    const int notices = pipe_fds[0];

    std::printf(
        "Terminal benchmark: bytes the switcher sends to an 80x25 xterm-256color terminal\n\n");
    std::printf("%-52s %10s\n", "", "received");
    long received = 0;
    bool ok = read_until_notice(master, notices, &received);
    if (!ok) {
        std::printf("the switcher never waited for a key\n");
        kill(child, SIGKILL);
        return 1;
    }
    const long full_screen = received;
    std::printf("%-52s %10ld\n", "first full screen", received);
    std::vector<long> step_bytes;
    for (int i = 0; i < STEP_COUNT && ok; ++i) {
        const std::string keys = STEPS[i].keys;
        if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
        received = 0;
        const bool last = i == STEP_COUNT - 1;
        ok = read_until_notice(master, notices, &received) || last;
        step_bytes.push_back(received);
        std::printf("%-52s %10ld\n", STEPS[i].what, received);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);

    if (step_bytes.empty() || full_screen <= 0) {
        std::printf("\nno key was answered\n");
        return 1;
    }
    const long arrow = step_bytes[0];
    std::printf("\none arrow key: %ld bytes, %.1f%% of the full screen (target under 1/%ld: %s)\n",
                arrow, 100.0 * static_cast<double>(arrow) / static_cast<double>(full_screen),
                ARROW_SHARE_LIMIT, arrow * ARROW_SHARE_LIMIT < full_screen ? "met" : "MISSED");
    std::printf("switcher exit status: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
