// The switcher's own layers (app/, ui/, ops/) reach the operating system and the terminal
// only through ui/console.h and platform/: no system or curses header may appear there.
// Between the program's folders, a file includes only what the layer table allows.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const LAYER_FOLDERS[] = {"app", "ui", "ops"};

// Which of the program's folders a folder's files may include from; a '*' stands for
// any run of characters. A layer reaches down, never up or sideways.
struct LayerRule {
    const char* folder;
    std::vector<std::string> may_include;
};
// clang-format off
const LayerRule LAYER_RULES[] = {
    // folder       may include
    {"app",         {"app/*", "ops/*", "ui/*", "platform/*"}},
    {"ops",         {         "ops/*", "ui/*", "platform/*"}},
    {"ui",          {                  "ui/*", "platform/*"}},
    {"platform",    {                          "platform/*"}},
    {"converter",   {"converter/*",            "platform/dos_*.h", "platform/host_files.h",
                                               "platform/process_setup.h",
                                               "platform/lump_format_setting.h",
                                               "platform/message_text.h"}},
};
// clang-format on

// Folders whose files may include anything of the program.
const char* const FREE_FOLDERS[] = {"tests", "tools", "bench", "fuzz"};

// The C and C++ standard library headers that touch neither the system nor the terminal.
// clang-format off
const std::set<std::string> STANDARD_HEADERS = {
    "algorithm", "array", "bitset", "cassert", "cctype", "cerrno", "cfloat", "charconv",
    "cinttypes", "climits", "cmath", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib",
    "cstring", "cwchar", "cwctype", "deque", "functional", "initializer_list", "iterator",
    "limits", "list", "map", "memory", "numeric", "optional", "set", "sstream", "string",
    "string_view", "tuple", "type_traits", "unordered_map", "unordered_set", "utility",
    "vector", "assert.h", "ctype.h", "errno.h", "limits.h", "stdarg.h", "stddef.h",
    "stdint.h", "stdio.h", "stdlib.h", "string.h",
};
// clang-format on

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

bool matches(const std::string& name, const std::string& pattern) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return name == pattern;
    const std::string prefix = pattern.substr(0, star);
    const std::string suffix = pattern.substr(star + 1);
    return name.size() >= prefix.size() + suffix.size() &&
           name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_program_folder(const std::string& folder) {
    for (const LayerRule& rule : LAYER_RULES) {
        if (folder == rule.folder) return true;
    }
    return std::find(std::begin(FREE_FOLDERS), std::end(FREE_FOLDERS), folder) !=
           std::end(FREE_FOLDERS);
}

const LayerRule* rule_for(const std::string& folder) {
    for (const LayerRule& rule : LAYER_RULES) {
        if (folder == rule.folder) return &rule;
    }
    return nullptr;
}

std::string rule_text(const LayerRule& rule) {
    std::string text = std::string(rule.folder) + " may include only";
    for (const std::string& pattern : rule.may_include) text += " " + pattern;
    return text;
}

// Why a file of a layer folder may not include a header under the table; empty when it
// may. A header is the program's own when its first folder is one of the program's,
// whichever delimiters it is written with; a quoted header must be one.
std::string edge_refusal(const std::string& folder, const std::string& header) {
    const LayerRule* rule = rule_for(folder);
    if (rule == nullptr) return "comes from " + folder + ", which has no row in the layer table";
    const std::string name = header.substr(1, header.size() - 2);
    const size_t slash = name.find('/');
    const bool own = slash != std::string::npos && is_program_folder(name.substr(0, slash));
    if (!own) {
        if (header[0] == '"') return "names no folder of the program (" + rule_text(*rule) + ")";
        return "";
    }
    for (const std::string& pattern : rule->may_include) {
        if (matches(name, pattern)) return "";
    }
    return "breaks the layer table: " + rule_text(*rule);
}

// Calls check(file, line number, header) for every include line of the folder's sources,
// file named from the source root; returns how many files it read.
template <typename Check>
int scan_includes(const std::string& root, const std::string& folder, Check check) {
    int files_read = 0;
    for (const std::string& path : source_files(root + "/" + folder)) {
        std::ifstream file(path);
        if (!file) {
            ADD_FAILURE() << "cannot read " << path;
            continue;
        }
        ++files_read;
        std::string line;
        for (int number = 1; std::getline(file, line); ++number) {
            const std::string header = included_header(line);
            if (!header.empty()) check(path.substr(root.size() + 1), number, header);
        }
    }
    return files_read;
}

TEST(LayeringTest, IncludeLinesAreRecognised) {
    struct LineCase {
        const char* line;
        const char* header;
    };
    // clang-format off
    const LineCase cases[] = {
        {"#include <cstdio>", "<cstdio>"},
        {"  #  include \"ui/console.h\"  // the screen", "\"ui/console.h\""},
        {"#include <sys/stat.h>", "<sys/stat.h>"},
        {"// #include <curses.h> is mentioned only", ""},
        {"#define X 1", ""},
        {"int include = 1;", ""},
    };
    // clang-format on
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
    // clang-format off
    const HeaderCase cases[] = {
        {"<cstdio>", true},          {"<string>", true},          {"<vector>", true},
        {"\"ui/console.h\"", true},  {"\"platform/proc.h\"", true},
        {"<unistd.h>", false},       {"<sys/stat.h>", false},     {"<fcntl.h>", false},
        {"<signal.h>", false},       {"<termios.h>", false},      {"<curses.h>", false},
        {"<ncursesw/curses.h>", false}, {"\"curses.h\"", false},  {"<dirent.h>", false},
        {"<filesystem>", false},     {"<fstream>", false},        {"<thread>", false},
    };
    // clang-format on
    for (const HeaderCase& c : cases) {
        EXPECT_EQ(refusal(c.header, root).empty(), c.allowed) << c.header;
    }
}

TEST(LayeringTest, AppUiAndOpsIncludeNoSystemOrCursesHeader) {
    const std::string root = WWS_SOURCE_DIR;
    int files_checked = 0;
    for (const char* folder : LAYER_FOLDERS) {
        files_checked += scan_includes(
            root, folder, [&](const std::string& file, int number, const std::string& header) {
                const std::string why = refusal(header, root);
                EXPECT_TRUE(why.empty()) << file << ":" << number << ": " << header << " " << why;
            });
    }
    // An empty scan would pass without looking at anything.
    EXPECT_GT(files_checked, 0) << "no sources found under " << root;
}

TEST(LayeringTest, EdgesOutsideTheTableAreRefused) {
    struct EdgeCase {
        const char* folder;
        const char* header;
        bool allowed;
    };
    // clang-format off
    const EdgeCase cases[] = {
        {"app", "\"ops/chooser.h\"", true},
        {"app", "\"platform/proc.h\"", true},
        {"app", "\"tests/support/script_console.h\"", false},
        {"ops", "\"ui/window.h\"", true},
        {"ops", "\"app/settings.h\"", false},
        {"ops", "<app/switcher.h>", false},
        {"ui", "\"platform/term_backend.h\"", true},
        {"ui", "\"ops/progress.h\"", false},
        {"ui", "\"console.h\"", false},
        {"platform", "\"platform/cp437.h\"", true},
        {"platform", "\"ui/console.h\"", false},
        {"platform", "<ncursesw/curses.h>", true},
        {"converter", "\"converter/wad.h\"", true},
        {"converter", "\"platform/dos_names.h\"", true},
        {"converter", "\"platform/proc.h\"", false},
        {"converter", "\"platform/dos_names.cpp\"", false},
        {"converter", "\"ui/console.h\"", false},
        {"converter", "<sndfile.h>", true},
        {"scripts", "\"platform/proc.h\"", false},
    };
    // clang-format on
    for (const EdgeCase& c : cases) {
        EXPECT_EQ(edge_refusal(c.folder, c.header).empty(), c.allowed)
            << c.folder << " -> " << c.header;
    }
}

TEST(LayeringTest, EveryIncludeFollowsTheLayerTable) {
    const std::string root = WWS_SOURCE_DIR;
    for (const LayerRule& rule : LAYER_RULES) {
        const int files_checked = scan_includes(
            root, rule.folder, [&](const std::string& file, int number, const std::string& header) {
                const std::string why = edge_refusal(rule.folder, header);
                EXPECT_TRUE(why.empty())
                    << file << ":" << number << ": #include " << header << " " << why;
            });
        EXPECT_GT(files_checked, 0) << "no sources found under " << root << "/" << rule.folder;
    }
}

// A new folder of sources would escape the table without a row of its own.
TEST(LayeringTest, EverySourceFolderHasARow) {
    const std::string root = WWS_SOURCE_DIR;
    DIR* directory = opendir(root.c_str());
    ASSERT_NE(directory, nullptr) << "cannot list " << root;
    std::vector<std::string> folders;
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') folders.push_back(entry->d_name);
    }
    closedir(directory);
    for (const std::string& folder : folders) {
        if (source_files(root + "/" + folder).empty()) continue;
        EXPECT_TRUE(is_program_folder(folder))
            << folder << "/ holds sources but is neither in the layer table "
            << "nor among the folders that may include anything";
    }
}

}  // namespace
