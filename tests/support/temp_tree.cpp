// Scratch trees, scoped environment and working directory, and the recording fake
// converter used by the platform and operation tests.
#include "tests/support/temp_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The text as one single-quoted word for /bin/sh.
std::string shell_quote(const std::string& text) {
    // A single quote cannot stand inside single quotes, so each one closes the word, adds an
    // escaped quote and opens the word again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool write_host_file(const std::string& host_path, const std::string& bytes) {
    std::error_code error;
    // The error is not looked at, because the open below fails if the directory is still missing.
    fs::create_directories(fs::path(host_path).parent_path(), error);
    std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so a failure at that point shows in the returned
    // state too.
    out.close();
    return static_cast<bool>(out);
}

bool write_host_script(const std::string& host_path, const std::string& body) {
    if (!write_host_file(host_path, "#!/bin/sh\n" + body)) return false;
    return chmod(host_path.c_str(), 0755) == 0;
}

}  // namespace

TempTree::TempTree() {
    char pattern[] = "/tmp/wws-test-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array.
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    char resolved[PATH_MAX];
    // The resolved path is the form pwd -P and getcwd give, so it can be compared with theirs even
    // where /tmp is a symlink.
    root_ = realpath(pattern, resolved) ? resolved : pattern;
}

namespace {

// Removes what a directory holds, by handles rather than names, so that a tree deeper
// than the longest name the system takes goes too; a directory a test left without
// write or search permission gets them back first.
void empty_directory(int directory) {
    // closedir closes the handle it was given, so the listing works on a duplicate and `directory`
    // stays open for the calls below.
    DIR* listing = fdopendir(dup(directory));
    if (listing == nullptr) return;
    // The names are gathered first, so that removing entries does not disturb the listing while it
    // is read.
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(listing);
    for (const std::string& name : names) {
        struct stat info;
        // A symlink is judged as itself, so a link to a directory is unlinked and what it points
        // at stays untouched.
        if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            fchmodat(directory, name.c_str(), info.st_mode | S_IRWXU, 0);
            const int inner = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (inner >= 0) {
                empty_directory(inner);
                close(inner);
            }
            unlinkat(directory, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(directory, name.c_str(), 0);
        }
    }
}

}  // namespace

TempTree::~TempTree() {
    chmod(root_.c_str(), S_IRWXU);
    const int root = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root >= 0) {
        empty_directory(root);
        close(root);
    }
    rmdir(root_.c_str());
}

bool TempTree::enter_deep(const std::string& relative) const {
    return chdir(path(relative).c_str()) == 0 && enter_deep_below_here();
}

// 24 levels of 200 letters and a slash come to 4824 bytes, over Linux's PATH_MAX of 4096, yet each
// call is given only one short name. On failure the working directory stays at the level reached.
bool enter_deep_below_here() {
    const std::string part(DEEP_PART_LENGTH, 'd');
    for (int level = 0; level < DEEP_LEVELS; ++level) {
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (chdir(part.c_str()) != 0) return false;
    }
    return true;
}

std::string TempTree::path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
}

bool TempTree::write_file(const std::string& relative, const std::string& bytes) const {
    return write_host_file(path(relative), bytes);
}

std::string TempTree::read_file(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    if (!in) return "";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool TempTree::make_dir(const std::string& relative) const {
    std::error_code error;
    fs::create_directories(path(relative), error);
    // Asked afresh, because create_directories returns false for a directory that was already
    // there.
    return fs::is_directory(path(relative), error);
}

bool TempTree::exists(const std::string& relative) const {
    struct stat info;
    // lstat does not follow links, so a dangling symlink counts as existing.
    return lstat(path(relative).c_str(), &info) == 0;
}

std::vector<std::string> TempTree::list(const std::string& relative) const {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(path(relative), error);
         !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool TempTree::write_script(const std::string& relative, const std::string& body) const {
    return write_host_script(path(relative), body);
}

ScopedEnv::~ScopedEnv() {
    // A name changed twice has two entries; going backwards, the older one, with the value from
    // before this object, is put back last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->was_set)
            setenv(it->name.c_str(), it->value.c_str(), 1);
        else
            unsetenv(it->name.c_str());
    }
}

void ScopedEnv::remember(const std::string& name) {
    const char* old = getenv(name.c_str());
    // Copied before the change, since setenv may invalidate what getenv returned; was_set tells an
    // empty value from none.
    saved_.push_back({name, old != nullptr, old ? old : ""});
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
}

void ScopedEnv::map_drives(const std::vector<std::pair<char, std::string>>& drives) {
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        set(std::string("WAVEWAD_DRIVE_") + letter, "");
    // A listed drive is set a second time here, after the empty setting above; each set saves the
    // value before it, and the destructor undoes both.
    for (const auto& [letter, host_dir] : drives)
        set(std::string("WAVEWAD_DRIVE_") + letter, host_dir);
    unset("WAVEWAD_CURRENT_DRIVE");
    unset("DOOMWADDIR");
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& host_dir) {
    char current[PATH_MAX];
    if (getcwd(current, sizeof current)) previous_ = current;
    ok_ = chdir(host_dir.c_str()) == 0;
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    // An empty previous_ means getcwd failed, and then there is no directory to go back to.
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("chdir back");
}

bool write_fake_converter(const std::string& script_path, const std::string& log_path,
                          const FakeConverterBehaviour& behaviour) {
    std::string failure;
    // A signal wins over exit_code. $$ is the script's own process, and exit 99 is reached only if
    // the signal did not end it.
    if (behaviour.signal != 0)
        failure = "kill -" + std::to_string(behaviour.signal) + " $$\nexit 99\n";
    else
        failure = "exit " + std::to_string(behaviour.exit_code) + "\n";

    // Logged before the script decides how to end, so failing runs leave a line too.
    std::string body = "printf '%s|%s\\n' \"$(pwd -P)\" \"$*\" >> " + shell_quote(log_path) + "\n";
    // With fail_slot 3, a run whose first argument is 3 goes on to the failure lines, while one
    // with 4 exits 0 here.
    if (behaviour.fail_slot != 0)
        body += "[ \"$1\" = " + std::to_string(behaviour.fail_slot) + " ] || exit 0\n";
    body += failure;
    return write_host_script(script_path, body);
}

std::vector<std::string> read_log(const std::string& log_path) {
    std::vector<std::string> lines;
    std::ifstream in(log_path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}
