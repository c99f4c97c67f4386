// Running a program: the lookup through the current directory, PATH and the program's
// own directory, the start without a shell, the wait, and the break key handed to the
// child meanwhile.
#include "platform/proc.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/dos_names.h"

extern char** environ;

namespace {

constexpr char PATH_SEPARATOR = ':';
// Signals the child gets back at their default action, whatever the switcher set.
constexpr int CHILD_DEFAULT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

constexpr char OWN_FILE[] = "/proc/self/exe";

bool is_runnable(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The directory of the running program's file, where a package puts its helpers
// (/usr/games, on neither root's PATH nor sudo's); empty when it cannot be named.
std::string own_directory() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink(OWN_FILE, buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return "";
    std::string file(buffer, static_cast<size_t>(length));
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The program in one directory: the exact name first, then the case-blind matches in
// byte order; the first that is a runnable regular file.
bool find_in_directory(const std::string& dir, const char* name, std::string* path) {
    if (is_runnable(join(dir, name))) {
        *path = join(dir, name);
        return true;
    }
    std::vector<std::string> matches;
    if (DIR* listing = opendir(dir.c_str())) {
        while (struct dirent* entry = readdir(listing))
            if (strcmp(entry->d_name, name) != 0 && dos_same_name(entry->d_name, name))
                matches.push_back(entry->d_name);
        closedir(listing);
    }
    std::sort(matches.begin(), matches.end());
    for (const std::string& match : matches) {
        if (is_runnable(join(dir, match))) {
            *path = join(dir, match);
            return true;
        }
    }
    return false;
}

std::string current_directory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// The environment for the child: ours, with the drives handed over fresh.
std::vector<std::string> child_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        if (!dos_is_handover_setting(*entry)) entries.push_back(*entry);
    for (std::string& setting : dos_handover_settings()) entries.push_back(std::move(setting));
    return entries;
}

// Starts the program with the signals of CHILD_DEFAULT_SIGNALS at their default action
// and none blocked. posix_spawn, not fork: the child shares the switcher's memory until
// its exec instead of first copying page tables that the exec throws away, once for
// every sound. Returns the child's id, or -1 when it could not be started.
pid_t start_child(const char* path, const char* const* argv, char* const* envp) {
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return -1;
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int signal_number : CHILD_DEFAULT_SIGNALS) sigaddset(&defaults, signal_number);
    sigemptyset(&none);
    pid_t child = -1;
    if (posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) ==
            0 &&
        posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
        posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
        posix_spawn(&child, path, nullptr, &attributes, const_cast<char* const*>(argv), envp) != 0)
        child = -1;
    posix_spawnattr_destroy(&attributes);
    return child;
}

}  // namespace

bool proc_find_program(const char* name, std::string* path) {
    // A program is one directory entry; a name with a host separator is none.
    if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr) return false;
    std::string cwd = current_directory();
    if (find_in_directory(cwd, name, path)) return true;
    const char* search = getenv("PATH");
    const char* start = search;
    while (search != nullptr) {
        const char* end = strchr(start, PATH_SEPARATOR);
        std::string dir = end ? std::string(start, end) : std::string(start);
        if (find_in_directory(dir.empty() ? cwd : dir, name, path)) return true;
        if (end == nullptr) break;
        start = end + 1;
    }
    const std::string own = own_directory();
    return !own.empty() && find_in_directory(own, name, path);
}

int proc_run(const std::string& path, const char* const* argv) {
    if (path.empty() || argv == nullptr || argv[0] == nullptr) return -1;

    std::vector<std::string> environment = child_environment();
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    // The break key goes to the child alone: the terminal sends it to the whole
    // foreground group, and the switcher must outlive it.
    struct sigaction ignore, old_interrupt, old_quit;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);
    // An ignored SIGCHLD, inherited from whoever started the switcher, would have the
    // kernel reap the child unseen and the wait fail; for the run it is the default.
    struct sigaction default_child, old_child;
    memset(&default_child, 0, sizeof default_child);
    default_child.sa_handler = SIG_DFL;
    sigemptyset(&default_child.sa_mask);
    sigaction(SIGCHLD, &default_child, &old_child);

    int result = -1;
    const pid_t child = start_child(path.c_str(), argv, envp.data());
    if (child > 0) {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) result = 0;
    }

    sigaction(SIGCHLD, &old_child, nullptr);
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}
