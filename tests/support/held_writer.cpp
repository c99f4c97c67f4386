// A replacement held at one step in a child process, and lock waits read from
// /proc/locks.
#include "tests/support/held_writer.h"

#include "tests/support/watched_files.h"

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(5);
constexpr auto GIVE_UP_AFTER = std::chrono::seconds(60);
constexpr auto SETTLE_TIME = std::chrono::milliseconds(100);
constexpr int STATE_LOOKS = 20;

// The child's side: its end of the line to the parent.
bool held_already = false;
int parent_line = -1;

// One byte each way; MSG_NOSIGNAL, so that a peer that has gone is an error, not SIGPIPE.
bool send_byte(int line) {
    const char byte = 'x';
    return send(line, &byte, 1, MSG_NOSIGNAL) == 1;
}
bool receive_byte(int line) {
    char byte;
    return recv(line, &byte, 1, 0) == 1;
}

// True when the call is the one to stop at; flushes_before counts the flushes seen.
bool is_hold_point(HoldPoint point, const FileCallSeen& call, int flushes_before) {
    switch (point) {
    case HOLD_AT_FIRST_WRITE: return call.call == FILE_WRITE;
    case HOLD_AT_FIRST_FLUSH: return call.call == FILE_FLUSH && flushes_before == 0;
    case HOLD_AT_SWITCH_WRITE: return is_switch_write(call, flushes_before);
    case HOLD_AT_SECOND_FLUSH: return call.call == FILE_FLUSH && flushes_before == 1;
    }
    return false;
}

// True when the process has ended, without reaping it.
bool has_ended(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// True when the process holds the file open.
bool holds_open(pid_t pid, const std::string& real_path) {
    const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return false;
    bool found = false;
    while (struct dirent* entry = readdir(listing)) {
        char target[PATH_MAX] = {};
        const std::string link = directory + "/" + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && real_path == target)
            found = true;
    }
    closedir(listing);
    return found;
}

// The process's state letter from /proc/PID/stat ('S' asleep), or 0.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    std::getline(stat, all);
    const size_t name_end = all.rfind(')');
    return name_end != std::string::npos && name_end + 2 < all.size() ? all[name_end + 2] : 0;
}

}  // namespace

const char* hold_point_name(HoldPoint point) {
    switch (point) {
    case HOLD_AT_FIRST_WRITE: return "first write";
    case HOLD_AT_FIRST_FLUSH: return "first flush";
    case HOLD_AT_SWITCH_WRITE: return "switch write";
    case HOLD_AT_SECOND_FLUSH: return "second flush";
    }
    return "unknown point";
}

HeldReplacement::~HeldReplacement() {
    if (line_ >= 0) close(line_);
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
}

bool HeldReplacement::start(const char* wad_name, const char* lump_name,
                            const std::vector<uint8_t>& data, HoldPoint point) {
    int line[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return false;
    child_ = fork();
    if (child_ == 0) {
        close(line[0]);
        parent_line = line[1];
        WatchedFiles watched;
        int flushes = 0;
        watched.before = [&](const FileCallSeen& call) {
            if (!held_already && is_hold_point(point, call, flushes)) {
                held_already = true;
                if (!send_byte(parent_line) || !receive_byte(parent_line)) _exit(3);
            }
            if (call.call == FILE_FLUSH) ++flushes;
            return 0;
        };
        Wad wad;
        std::string error;
        if (!wad_open(wad_name, true, &wad, &error, watched)) _exit(1);
        _exit(wad_replace_lump(&wad, lump_name, data, &error) && held_already ? 0 : 2);
    }
    close(line[1]);
    line_ = line[0];
    return child_ > 0 && receive_byte(line_);
}

bool HeldReplacement::release() {
    if (child_ <= 0) return false;
    const bool told = send_byte(line_);
    int status = 0;
    const bool ended = waitpid(child_, &status, 0) == child_;
    child_ = -1;
    return told && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool wait_until_waiting_for_lock(pid_t pid, const std::string& host_path) {
    char resolved[PATH_MAX];
    const std::string real_path = realpath(host_path.c_str(), resolved) ? resolved : host_path;
    const auto give_up = std::chrono::steady_clock::now() + GIVE_UP_AFTER;
    while (std::chrono::steady_clock::now() < give_up) {
        if (has_ended(pid)) return false;
        if (holds_open(pid, real_path)) {
            // Between its tries of the lock it sleeps: seen asleep, after a while still
            // holding the file and not done, it is waiting.
            std::this_thread::sleep_for(SETTLE_TIME);
            if (has_ended(pid) || !holds_open(pid, real_path)) return false;
            for (int look = 0; look < STATE_LOOKS; ++look) {
                if (process_state(pid) == 'S') return true;
                std::this_thread::sleep_for(POLL_INTERVAL);
            }
            return false;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return false;
}
