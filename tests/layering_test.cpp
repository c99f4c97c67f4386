// The switcher's own layers (app/, ui/, ops/) reach the operating system and the terminal
// only through ui/console.h and platform/: no system or curses header may appear there.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const LAYER_FOLDERS[] = {"app", "ui", "ops"};

// The C and C++ standard library headers that touch neither the system nor the terminal.
const std::set<std::string> STANDARD_HEADERS = {
    "algorithm", "array", "bitset", "cassert", "cctype", "cerrno", "cfloat", "charconv",
    "cinttypes", "climits", "cmath", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib",
    "cstring", "cwchar", "cwctype", "deque", "functional", "initializer_list", "iterator",
    "limits", "list", "map", "memory", "numeric", "optional", "set", "sstream", "string",
    "string_view", "tuple", "type_traits", "unordered_map", "unordered_set", "utility",
    "vector", "assert.h", "ctype.h", "errno.h", "limits.h", "stdarg.h", "stddef.h",
    "stdint.h", "stdio.h", "stdlib.h", "string.h",
};

bool is_source_file(const std::string& name) {
    auto ends_with = [&](const std::string& suffix) {
        return name.size() > suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return ends_with(".h") || ends_with(".cpp");
}

bool file_exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> source_files(const std::string& folder) {
    std::vector<std::string> files;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return files;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (is_source_file(name)) files.push_back(folder + "/" + name);
    }
    closedir(directory);
    std::sort(files.begin(), files.end());
    return files;
}

// The header an #include line names, with its delimiters ("x" or <x>); empty when the
// line is no include.
std::string included_header(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
    at = line.find_first_of("<\"", at + 7);
    if (at == std::string::npos) return "";
    const char closing = line[at] == '<' ? '>' : '"';
    const size_t end = line.find(closing, at + 1);
    if (end == std::string::npos) return "";
    return line.substr(at, end - at + 1);
}

// Why an included header is not allowed in the layers; empty when it is.
std::string refusal(const std::string& header, const std::string& source_root) {
    const std::string name = header.substr(1, header.size() - 2);
    if (header[0] == '"') {
        if (file_exists(source_root + "/" + name)) return "";
        return "is not one of the program's own headers";
    }
    if (STANDARD_HEADERS.count(name) != 0) return "";
    return "is a system, terminal or unlisted library header";
}

TEST(LayeringTest, IncludeLinesAreRecognised) {
    struct LineCase {
        const char* line;
        const char* header;
    };
    const LineCase cases[] = {
        {"#include <cstdio>", "<cstdio>"},
        {"  #  include \"ui/console.h\"  // the screen", "\"ui/console.h\""},
        {"#include <sys/stat.h>", "<sys/stat.h>"},
        {"// #include <curses.h> is mentioned only", ""},
        {"#define X 1", ""},
        {"int include = 1;", ""},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(included_header(c.line), c.header) << c.line;
    }
}

TEST(LayeringTest, ForbiddenHeadersAreRefused) {
    const std::string root = WWS_SOURCE_DIR;
    struct HeaderCase {
        const char* header;
        bool allowed;
    };
    const HeaderCase cases[] = {
        {"<cstdio>", true},          {"<string>", true},          {"<vector>", true},
        {"\"ui/console.h\"", true},  {"\"platform/proc.h\"", true},
        {"<unistd.h>", false},       {"<sys/stat.h>", false},     {"<fcntl.h>", false},
        {"<signal.h>", false},       {"<termios.h>", false},      {"<curses.h>", false},
        {"<ncursesw/curses.h>", false}, {"\"curses.h\"", false},  {"<dirent.h>", false},
        {"<filesystem>", false},     {"<fstream>", false},        {"<thread>", false},
    };
    for (const HeaderCase& c : cases) {
        EXPECT_EQ(refusal(c.header, root).empty(), c.allowed) << c.header;
    }
}

TEST(LayeringTest, AppUiAndOpsIncludeNoSystemOrCursesHeader) {
    const std::string root = WWS_SOURCE_DIR;
    int files_checked = 0;
    for (const char* folder : LAYER_FOLDERS) {
        for (const std::string& path : source_files(root + "/" + folder)) {
            ++files_checked;
            std::ifstream file(path);
            ASSERT_TRUE(file) << "cannot read " << path;
            std::string line;
            for (int number = 1; std::getline(file, line); ++number) {
                const std::string header = included_header(line);
                if (header.empty()) continue;
                const std::string why = refusal(header, root);
                EXPECT_TRUE(why.empty()) << path.substr(root.size() + 1) << ":" << number << ": "
                                         << header << " " << why;
            }
        }
    }
    // An empty scan would pass without looking at anything.
    EXPECT_GT(files_checked, 0) << "no sources found under " << root;
}

}  // namespace
