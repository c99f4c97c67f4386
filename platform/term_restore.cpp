// The terminal given back on every way out, and lent back to the user while stopped.
#include "platform/term_restore.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct termios shell_modes;
bool shell_modes_known = false;
struct termios modes_in_use;
bool modes_in_use_known = false;
volatile sig_atomic_t terminal_taken = 0;
volatile sig_atomic_t screen_lost = 0;
char leave_sequence[256];
size_t leave_sequence_length = 0;

// Every signal whose default action ends the process, except SIGXFSZ and the two that
// cannot be caught; the real-time signals are added at run time.
const int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int SIGNAL_LIMIT = 65;  // above every signal number of the system
bool handled[SIGNAL_LIMIT];

void restore() {
    if (!terminal_taken) return;
    terminal_taken = 0;
    if (shell_modes_known) tcsetattr(STDIN_FILENO, TCSANOW, &shell_modes);
    term_write_all(leave_sequence, leave_sequence_length);
}

void on_ending_signal(int signal_number) {
    restore();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

void take_modes_again() {
    if (modes_in_use_known) tcsetattr(STDIN_FILENO, TCSANOW, &modes_in_use);
    terminal_taken = 1;
    screen_lost = 1;
}

// A stop from outside: the terminal is the user's while the program is stopped; when it
// goes on, the keyboard modes come back at once and the screen at the next chance.
void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    const bool was_taken = terminal_taken != 0;
    restore();
    signal(signal_number, SIG_DFL);
    sigset_t stop_only;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, signal_number);
    sigprocmask(SIG_UNBLOCK, &stop_only, nullptr);
    raise(signal_number);  // stopped here until continued
    install(signal_number, on_stop_signal);
    if (was_taken) take_modes_again();
    errno = saved_errno;
}

// Continued after a stop the program did not see (SIGSTOP): another program may have
// used the terminal meanwhile.
void on_continue_signal(int) {
    const int saved_errno = errno;
    if (terminal_taken) take_modes_again();
    errno = saved_errno;
}

void choose(int signal_number) {
    if (signal_number <= 0 || signal_number >= SIGNAL_LIMIT) return;
    struct sigaction current = {};
    sigaction(signal_number, nullptr, &current);
    handled[signal_number] = current.sa_handler != SIG_IGN;
}

}  // namespace

void term_restore_choose_signals() {
    for (int signal_number : ENDING_SIGNALS) choose(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        choose(signal_number);
    choose(SIGTSTP);
    choose(SIGCONT);
}

void term_restore_take(const struct termios* shell, const char* leave, size_t length) {
    shell_modes_known = shell != nullptr;
    if (shell != nullptr) shell_modes = *shell;
    leave_sequence_length = length < sizeof leave_sequence ? length : 0;
    std::memcpy(leave_sequence, leave, leave_sequence_length);
    screen_lost = 0;
    terminal_taken = 1;
    for (int signal_number = 1; signal_number < SIGNAL_LIMIT; ++signal_number) {
        if (!handled[signal_number]) continue;
        if (signal_number == SIGTSTP) {
            install(signal_number, on_stop_signal);
        } else if (signal_number == SIGCONT) {
            install(signal_number, on_continue_signal);
        } else {
            install(signal_number, on_ending_signal);
        }
    }
    static bool exit_hook_installed = false;
    if (!exit_hook_installed) {
        std::atexit(restore);
        exit_hook_installed = true;
    }
}

void term_restore_modes_in_use(const struct termios& modes) {
    modes_in_use = modes;
    modes_in_use_known = true;
}

bool term_restore_taken() { return terminal_taken != 0; }

void term_restore_terminal() { restore(); }

bool term_restore_screen_lost() {
    if (!screen_lost) return false;
    screen_lost = 0;
    return true;
}

void term_write_all(const char* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t written = write(STDOUT_FILENO, bytes + done, length - done);
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
}
