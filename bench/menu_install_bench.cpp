// Benchmark of what the switcher itself adds to a 61-slot installation: the built
// wavewadswitcher on a pseudo-terminal of 80x25 that this program plays, driven through
// its menus as a player does, against the same 61 runs of DMAUD.EXE started one after
// another with nothing around them. Both on a fresh demo drive each time, with DMAUD.EXE
// first on PATH and with it after a directory of many entries, in turns. Also the bytes
// the switcher sends after the progress window appears, for three terminal types.
//
// The installation's time runs from the Enter that chooses "Install new sounds" to the
// arrival of the success message: the converter runs, the lookup, the hand-overs of the
// terminal and every byte drawn meanwhile.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int TIMED_RUNS = 15;
constexpr int SLOTS = 61;
constexpr double TARGET_RATIO = 1.10;
constexpr long TARGET_BYTES = 17000;
constexpr int CROWDED_ENTRIES = 5000;
constexpr int TERMINAL_COLUMNS = 80;
constexpr int TERMINAL_ROWS = 25;
constexpr int STEP_TIMEOUT_MS = 60000;
constexpr int DRAIN_QUIET_MS = 200;

// What the screen shows at each step, as the bytes carry it.
constexpr char MAIN_MENU[] = "Main Menu";
constexpr char SUBMENU_HELP[] = "Copy sounds from sound directory to DOOM program";
constexpr char PROGRESS_TITLE[] = "Installing Sounds...";
constexpr char INSTALLED[] = "Sound files installed!";
// The main menu's fifth entry (P moves down as the Down arrow does), then the
// submenu's first, "Install new sounds".
constexpr char TO_THE_SUBMENU[] = "PPPP\r";
constexpr char CHOOSE_INSTALL[] = "\r";
constexpr char ANY_KEY[] = " ";

// The switcher on a pseudo-terminal, and every byte it has sent.
struct Session {
    pid_t child = -1;
    int master = -1;
    std::string output;
};

bool start_switcher(Session* session, const fs::path& drive, const std::string& path,
                    const char* term) {
    winsize size = {};
    size.ws_col = TERMINAL_COLUMNS;
    size.ws_row = TERMINAL_ROWS;
    session->child = forkpty(&session->master, nullptr, nullptr, &size);
    if (session->child < 0) return false;
    if (session->child == 0) {
        setenv("TERM", term, 1);
        setenv("PATH", path.c_str(), 1);
        setenv("WAVEWAD_DRIVE_C", drive.c_str(), 1);
        if (chdir(drive.c_str()) != 0) _exit(126);
        const std::string program = std::string(WWS_BUILD_DIR) + "/wavewadswitcher";
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return true;
}

// Reads what arrives until `text` stands in the output from `from` on (true), or the
// terminal closes or stays quiet too long (false).
bool read_until(Session* session, const char* text, size_t from) {
    while (session->output.find(text, from) == std::string::npos) {
        pollfd terminal = {session->master, POLLIN, 0};
        const int ready = poll(&terminal, 1, STEP_TIMEOUT_MS);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[65536];
        const ssize_t n = read(session->master, buffer, sizeof buffer);
        if (n <= 0) return false;
        session->output.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Reads until the terminal has been quiet for a while or is closed.
void drain(Session* session) {
    for (;;) {
        pollfd terminal = {session->master, POLLIN, 0};
        if (poll(&terminal, 1, DRAIN_QUIET_MS) <= 0) return;
        char buffer[65536];
        const ssize_t n = read(session->master, buffer, sizeof buffer);
        if (n <= 0) return;
        session->output.append(buffer, static_cast<size_t>(n));
    }
}

bool send(Session* session, const char* keys) {
    const size_t length = std::strlen(keys);
    return write(session->master, keys, length) == static_cast<ssize_t>(length);
}

void finish(Session* session) {
    if (session->child > 0) {
        send(session, ANY_KEY);
        drain(session);
        int status = 0;
        if (waitpid(session->child, &status, WNOHANG) == 0) {
            kill(session->child, SIGKILL);
            waitpid(session->child, &status, 0);
        }
    }
    if (session->master >= 0) close(session->master);
    session->child = -1;
    session->master = -1;
}

// One installation of every slot through the menus. Returns its seconds, and the bytes
// sent from the progress window's title on through the message box; negative on a
// failure, with a line on stderr.
double install_through_menu(const fs::path& top, const std::string& path, const char* term,
                            long* bytes_after_window) {
    if (!bench_make_drive(top, "")) return -1;
    Session session;
    if (!start_switcher(&session, top / "drive", path, term)) return -1;
    double seconds = -1;
    if (read_until(&session, MAIN_MENU, 0) && send(&session, TO_THE_SUBMENU) &&
        read_until(&session, SUBMENU_HELP, 0)) {
        const size_t before = session.output.size();
        const double start = bench_now();
        if (send(&session, CHOOSE_INSTALL) && read_until(&session, INSTALLED, before)) {
            seconds = bench_now() - start;
            drain(&session);
            const size_t window = session.output.find(PROGRESS_TITLE, before);
            if (bytes_after_window != nullptr && window != std::string::npos)
                *bytes_after_window = static_cast<long>(session.output.size() - window);
        }
    }
    if (seconds < 0) std::fprintf(stderr, "the installation through the menus did not finish\n");
    finish(&session);
    return seconds;
}

// The same 61 runs of DMAUD.EXE, by its path, one after another in the DOOM directory.
double converter_runs_alone(const fs::path& top, const std::string& path) {
    if (!bench_make_drive(top, "")) return -1;
    const fs::path drive = top / "drive";
    setenv("WAVEWAD_DRIVE_C", drive.c_str(), 1);
    setenv("PATH", path.c_str(), 1);
    const std::string converter = std::string(WWS_BUILD_DIR) + "/DMAUD.EXE";
    const double start = bench_now();
    for (int slot = 1; slot <= SLOTS; ++slot) {
        char slot_file[32];
        std::snprintf(slot_file, sizeof slot_file, "C:\\SOUND\\%02d.WAV", slot);
        if (!bench_run({converter, std::to_string(slot), "-s", slot_file, "-q"}, drive / "DOOM",
                       true)) {
            std::fprintf(stderr, "DMAUD.EXE %d -s %s failed\n", slot, slot_file);
            return -1;
        }
    }
    return bench_now() - start;
}

// A directory of `count` empty files, none of them the converter.
bool make_crowded_directory(const fs::path& directory, int count) {
    std::error_code error;
    fs::create_directories(directory, error);
    for (int i = 0; i < count && !error; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "tool-%05d", i);
        const int fd = open((directory / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
        if (fd < 0) return false;
        close(fd);
    }
    return !error;
}

struct Setting {
    const char* what;
    std::string path;
};

}  // namespace

int main() {
    char work_template[] = "/tmp/wws-menu-install-bench-XXXXXX";
    if (mkdtemp(work_template) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = work_template;
    const fs::path bin = work / "bin";
    const fs::path crowded = work / "crowded";
    fs::create_directories(bin);
    fs::create_symlink(std::string(WWS_BUILD_DIR) + "/DMAUD.EXE", bin / "DMAUD.EXE");
    if (!make_crowded_directory(crowded, CROWDED_ENTRIES)) {
        std::fprintf(stderr, "cannot make %s\n", crowded.c_str());
        return 1;
    }
    const char* inherited = std::getenv("PATH");
    const std::string system_path = inherited != nullptr ? inherited : "/usr/bin:/bin";
    const Setting settings[] = {
        {"DMAUD.EXE first on PATH", bin.string() + ":" + system_path},
        {"DMAUD.EXE after a directory of 5000 entries",
         crowded.string() + ":" + bin.string() + ":" + system_path},
    };

    std::printf(
        "Menu installation benchmark: 61 slots through the switcher's menus on an 80x25\n"
        "pseudo-terminal (xterm-256color), against the 61 converter runs alone\n");
    int status = 0;
    for (const Setting& setting : settings) {
        std::printf("\n== %s ==\n", setting.what);
        std::vector<double> menu, alone;
        for (int run = 0; run < TIMED_RUNS; ++run) {
            // In turns, each going first every other time, so that neither always runs on
            // a disk the other has just made busy.
            double through_menu = -1;
            double runs_alone = -1;
            if (run % 2 == 0) {
                through_menu =
                    install_through_menu(work / "menu", setting.path, "xterm-256color", nullptr);
                runs_alone = converter_runs_alone(work / "alone", setting.path);
            } else {
                runs_alone = converter_runs_alone(work / "alone", setting.path);
                through_menu =
                    install_through_menu(work / "menu", setting.path, "xterm-256color", nullptr);
            }
            if (through_menu < 0 || runs_alone < 0) {
                status = 1;
                break;
            }
            menu.push_back(through_menu);
            alone.push_back(runs_alone);
        }
        if (menu.empty()) continue;
        std::printf("through the menus, %zu runs:", menu.size());
        for (double seconds : menu) std::printf(" %.3f s", seconds);
        std::printf("\nconverter runs alone, %zu runs:", alone.size());
        for (double seconds : alone) std::printf(" %.3f s", seconds);
        // Each run's two installations come one right after the other: the median of the
        // runs' own ratios is the figure judged, the ratio of the two medians shown beside it.
        const double ratio = bench_median_ratio(menu, alone);
        std::printf(
            "\nmedians %.3f s / %.3f s = %.3f; median of the runs' own ratios %.3f "
            "(goal at most %.2f: %s)\n",
            bench_median(menu), bench_median(alone), bench_median(menu) / bench_median(alone),
            ratio, TARGET_RATIO, bench_verdict(ratio <= TARGET_RATIO));
    }

    std::printf("\n== bytes sent after the progress window appears, through the message box ==\n");
    for (const char* term : {"xterm-256color", "screen", "linux"}) {
        long bytes = -1;
        if (install_through_menu(work / "bytes", settings[0].path, term, &bytes) < 0 || bytes < 0) {
            status = 1;
            continue;
        }
        std::printf("%-16s %7ld bytes (goal at most %ld: %s)\n", term, bytes, TARGET_BYTES,
                    bench_verdict(bytes <= TARGET_BYTES));
    }
    std::error_code error;
    fs::remove_all(work, error);
    return status;
}
