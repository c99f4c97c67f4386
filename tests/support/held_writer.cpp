// A replacement held at one step in a child process, and lock waits read from
// /proc/locks.
#include "tests/support/held_writer.h"

#include <signal.h>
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
constexpr char LOCKS_TABLE[] = "/proc/locks";
constexpr char BLOCKED_MARK[] = "->";

// The child's side: the step it stops at, and its end of the line to the parent.
WadStep held_step;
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

void hold_if_due(WadStep step) {
    if (step != held_step || held_already) return;
    held_already = true;
    if (!send_byte(parent_line) || !receive_byte(parent_line)) _exit(3);
}

long held_write_at(int handle, const void* bytes, size_t count, uint64_t offset, WadStep step) {
    hold_if_due(step);
    return WAD_SYSTEM_WRITE_OPS.write_at(handle, bytes, count, offset, step);
}
int held_sync(int handle, WadStep step) {
    hold_if_due(step);
    return WAD_SYSTEM_WRITE_OPS.sync(handle, step);
}
int held_truncate(int handle, uint64_t size, WadStep step) {
    hold_if_due(step);
    return WAD_SYSTEM_WRITE_OPS.truncate(handle, size, step);
}
const WadWriteOps HELD_WRITE_OPS = {held_write_at, held_sync, held_truncate};

// True when the process has ended, without reaping it.
bool has_ended(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// True when /proc/locks lists a blocked request of the process.
bool listed_as_blocked(pid_t pid) {
    std::ifstream table(LOCKS_TABLE);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string number, mark, kind, mode, access, owner;
        if (!(words >> number >> mark) || mark != BLOCKED_MARK) continue;
        if (words >> kind >> mode >> access >> owner && owner == std::to_string(pid)) return true;
    }
    return false;
}

}  // namespace

HeldReplacement::~HeldReplacement() {
    if (line_ >= 0) close(line_);
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
}

bool HeldReplacement::start(const char* wad_name, const char* lump_name,
                            const std::vector<uint8_t>& data, WadStep step) {
    int line[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return false;
    child_ = fork();
    if (child_ == 0) {
        close(line[0]);
        held_step = step;
        parent_line = line[1];
        Wad wad;
        std::string error;
        if (!wad_open(wad_name, true, &wad, &error)) _exit(1);
        wad.write_ops = &HELD_WRITE_OPS;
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

bool wait_until_blocked_on_lock(pid_t pid) {
    const auto give_up = std::chrono::steady_clock::now() + GIVE_UP_AFTER;
    while (std::chrono::steady_clock::now() < give_up) {
        if (listed_as_blocked(pid)) return true;
        if (has_ended(pid)) return false;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return false;
}
