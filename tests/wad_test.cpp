// The WAD file layer: reading names and lumps, refusing malformed files without touching
// them, replacing lumps in place, reusing freed space, and real game data files.
#include "converter/wad.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>

#include "converter/slots.h"
#include "platform/dos_names.h"
#include "tests/support/temp_tree.h"
#include "tests/support/watched_files.h"
#include "tests/support/wad_builder.h"

namespace {

constexpr char WAD_DOS_NAME[] = "C:\\DOOM.WAD";
constexpr char WAD_HOST_NAME[] = "doom.wad";  // stored in lower case on purpose
constexpr char FREEDOOM_DIR[] = "/usr/share/games/doom";

// Six lumps: a name held twice, a name stored in lower case, an empty marker and a
// name that uses all eight bytes.
std::vector<TestLump> small_lumps() {
    // clang-format off
    return {
        {"DSPISTOL", test_bytes(40, 1)}, {"DSSHOTGN", test_bytes(25, 2)},
        {"dsplasma", test_bytes(33, 3)}, {"DSPISTOL", test_bytes(41, 4)},
        {"F_START", {}},                 {"FOOBAR12", test_bytes(7, 5)},
    };
    // clang-format on
}

// The bytes the writer asked to write through these files.
uint64_t bytes_written(const WatchedFiles& files) {
    uint64_t total = 0;
    for (const FileCallSeen& call : files.seen)
        if (call.call == FILE_WRITE) total += call.count;
    return total;
}

uint32_t le_value(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}
void set_le_value(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + size_t(i)] = uint8_t(value >> (8 * i));
}

class WadTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.map_drives({{'C', tree_.root()}});
        dos_init();
    }

    std::string wad_path() const { return tree_.path(WAD_HOST_NAME); }
    // C:\DOOM.WAD as messages name it, with the host path it stands for.
    std::string wad_named() const { return std::string(WAD_DOS_NAME) + " (" + wad_path() + ")"; }
    void write_wad(const std::vector<uint8_t>& image) {
        ASSERT_TRUE(write_host_file(wad_path(), image));
    }
    std::vector<TestLump> lumps_on_disk() {
        std::vector<TestLump> lumps;
        EXPECT_TRUE(parse_wad_image(read_host_file(wad_path()), &lumps));
        return lumps;
    }

    TempTree tree_;
    ScopedEnv env_;
};

TEST_F(WadTest, ReadsNamesAndLumpsOfEveryEntry) {
    std::vector<TestLump> lumps = small_lumps();
    write_wad(build_wad_image(lumps, "PWAD"));
    Wad wad;
    std::string error;
    ASSERT_TRUE(wad_open(WAD_DOS_NAME, false, &wad, &error)) << error;
    EXPECT_EQ(0, memcmp(wad.magic, "PWAD", 4));
    ASSERT_EQ(lumps.size(), wad.entries.size());
    for (size_t i = 0; i < lumps.size(); ++i) {
        EXPECT_EQ(lumps[i].name, wad_entry_name(wad.entries[i])) << "entry " << i;
        std::vector<uint8_t> data;
        ASSERT_TRUE(wad_read_lump(wad, int(i), &data, &error)) << error;
        EXPECT_EQ(lumps[i].data, data) << "entry " << i;
    }
    std::vector<uint8_t> data;
    EXPECT_FALSE(wad_read_lump(wad, int(lumps.size()), &data, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(wad_read_lump(wad, -1, &data, &error));
}

// A name ends at its first NUL whatever other tools left after it; the bytes before it
// are kept as they are, those that look like a NUL to a word-wide test among them.
TEST_F(WadTest, ANameEndsAtItsFirstNulWhateverFollows) {
    struct Row {
        std::string stored;  // the entry's eight bytes
        std::string name;
        // clang-format off
    } rows[] = {
        {"DSPISTOL", "DSPISTOL"},
        {std::string("DSBFG\0\xff\x01", 8), "DSBFG"},
        {std::string("\0GARBAGE", 8), ""},
        {std::string("\x01\0\x01\x01\x01\x01\x01\x01", 8), "\x01"},
        {std::string("\x80\x7f\x81\xff\x01\x02\0\xff", 8), "\x80\x7f\x81\xff\x01\x02"},
        {std::string("dspisto\0", 8), "dspisto"},
        {std::string("\xff\xff\xff\xff\xff\xff\xff\0", 8), "\xff\xff\xff\xff\xff\xff\xff"},
    };
    // clang-format on
    std::vector<TestLump> lumps;
    for (const Row& row : rows) lumps.push_back({row.stored, test_bytes(10, 1)});
    write_wad(build_wad_image(lumps));
    Wad wad;
    std::string error;
    ASSERT_TRUE(wad_open(WAD_DOS_NAME, false, &wad, &error)) << error;
    ASSERT_EQ(wad.entries.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const WadEntry& entry = wad.entries[i];
        EXPECT_EQ(wad_entry_name(entry), rows[i].name) << "entry " << i;
        for (size_t at = rows[i].name.size(); at < size_t(WAD_NAME_SIZE); ++at)
            EXPECT_EQ(entry.name[at], '\0') << "entry " << i << ", byte " << at;
        EXPECT_TRUE(wad_entry_matches(entry, wad_name_matcher(rows[i].name.c_str())))
            << "entry " << i;
    }
}

TEST_F(WadTest, FindsTheLastEntryOfANameWhateverItsCase) {
    write_wad(build_wad_image(small_lumps()));
    Wad wad;
    std::string error;
    ASSERT_TRUE(wad_open(WAD_DOS_NAME, false, &wad, &error)) << error;
    struct Case {
        const char* name;
        int index;
        // clang-format off
    } cases[] = {
        {"DSPISTOL", 3}, {"dspistol", 3},  {"DsShotGn", 1},   {"DSPLASMA", 2},
        {"F_START", 4},  {"f_start", 4},   {"FOOBAR12", 5},   {"FOOBAR1", -1},
        {"FOOBAR123", -1}, {"DSPIST", -1}, {"DSPISTOLX", -1}, {"DSBFG", -1},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(c.index, wad_find_last(wad, c.name)) << c.name;
}

TEST_F(WadTest, AFileThatCannotBeOpenedNamesTheReason) {
    ASSERT_TRUE(tree_.make_dir("games/doom.wad"));
    struct Case {
        const char* name;
        std::string reason;
        // clang-format off
    } cases[] = {
        {"C:\\DOOM.WAD", "C:\\DOOM.WAD (" + tree_.path("DOOM.WAD") + "): open: No such file or directory"},
        {"C:\\GAMES\\DOOM.WAD",
         "C:\\GAMES\\DOOM.WAD (" + tree_.path("games/doom.wad") + "): not a regular file"},
        {"Q:\\DOOM.WAD", "Q:\\DOOM.WAD: no such drive or name"},
    };
    // clang-format on
    for (const Case& c : cases) {
        Wad wad;
        std::string error;
        EXPECT_FALSE(wad_open(c.name, false, &wad, &error)) << c.name;
        EXPECT_EQ(c.reason, error) << c.name;
        EXPECT_EQ(-1, wad.file.get()) << c.name;
    }
    // Opening for changing never creates the file.
    Wad wad;
    std::string error;
    EXPECT_FALSE(wad_open(WAD_DOS_NAME, true, &wad, &error));
    EXPECT_EQ("C:\\DOOM.WAD (" + tree_.path("DOOM.WAD") + "): open: No such file or directory",
              error);
    EXPECT_FALSE(tree_.exists(WAD_HOST_NAME));
}

// A WAD whose owner may not write it is refused for changing with one reason, whether the
// system lets this user open it for writing (root) or not; a writable one the system
// refuses keeps the system's reason. Reading goes on.
TEST_F(WadTest, AReadOnlyWadIsRefusedForChangingWhoeverRunsIt) {
    const std::string read_only = wad_named() +
                                  ": read-only (its owner may not write it); "
                                  "nothing was changed";
    struct Row {
        const char* what;
        mode_t mode;
        int open_fails;  // errno the open for changing fails with, 0: it opens
        std::string reason;
        // clang-format off
    } rows[] = {
        {"read-only, opened (as root)", 0444, 0, read_only},
        {"read-only, open refused (another user)", 0444, EACCES, read_only},
        {"writable, open refused", 0644, EACCES, wad_named() + ": open: Permission denied"},
        {"read-only, open failing otherwise", 0444, EIO, wad_named() + ": open: Input/output error"},
    };
    // clang-format on
    const std::vector<uint8_t> image = build_wad_image(small_lumps());
    for (const Row& row : rows) {
        chmod(wad_path().c_str(), 0644);
        write_wad(image);
        ASSERT_EQ(chmod(wad_path().c_str(), row.mode), 0) << row.what;
        WatchedFiles files;
        files.before = [&](const FileCallSeen& seen) {
            return seen.call == FILE_OPEN ? row.open_fails : 0;
        };
        Wad wad;
        std::string error;
        EXPECT_FALSE(wad_open(WAD_DOS_NAME, true, &wad, &error, files)) << row.what;
        EXPECT_EQ(error, row.reason) << row.what;
        EXPECT_EQ(wad.file.get(), -1) << row.what;
        EXPECT_EQ(read_host_file(wad_path()), image) << row.what;
    }
    Wad wad;
    std::string error;
    EXPECT_TRUE(wad_open(WAD_DOS_NAME, false, &wad, &error)) << error;
}

// Every prefix of a WAD lacks at least part of its directory, which comes last.
TEST_F(WadTest, EveryTruncationIsRefusedAndLeftAlone) {
    std::vector<uint8_t> image = build_wad_image(small_lumps());
    for (size_t length = 0; length < image.size(); ++length) {
        std::vector<uint8_t> prefix(image.begin(), image.begin() + long(length));
        write_wad(prefix);
        for (bool for_changing : {false, true}) {
            Wad wad;
            std::string error;
            EXPECT_FALSE(wad_open(WAD_DOS_NAME, for_changing, &wad, &error)) << "length " << length;
            EXPECT_EQ(0u, error.find(wad_named() + ": ")) << "length " << length << ": " << error;
            EXPECT_EQ(-1, wad.file.get());
        }
        EXPECT_EQ(prefix, read_host_file(wad_path())) << "length " << length;
    }
}

TEST_F(WadTest, EveryBadFieldIsRefusedWithAReasonAndLeftAlone) {
    const std::vector<uint8_t> image = build_wad_image(small_lumps());
    const uint32_t size = uint32_t(image.size());
    const uint32_t count = uint32_t(small_lumps().size());
    const uint32_t directory = size - count * WAD_ENTRY_SIZE;
    auto entry_field = [&](int entry, int field) { return directory + entry * 16 + field; };
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
        std::string reason;    // "": the file is still a valid WAD
        uint32_t also_at = 0;  // a second field to change, when non-zero
        uint32_t also_value = 0;
        // clang-format off
    } cases[] = {
        {"magic WAD2", 0, 0x32444157, "not a WAD file (bad magic)"},
        {"magic in lower case", 0, 0x64617769, "not a WAD file (bad magic)"},
        {"magic all zero", 0, 0, "not a WAD file (bad magic)"},
        {"count negative", 4, 0xffffffff, "lump count -1 does not fit the file"},
        {"count huge", 4, 0x7fffffff, "lump count 2147483647 does not fit the file"},
        {"count past the file's size", 4, size / 16 + 1,
         "lump count " + std::to_string(size / 16 + 1) + " does not fit the file"},
        {"count one too many", 4, count + 1, "directory lies outside the file"},
        {"count smaller", 4, count - 1, ""},
        {"count zero", 4, 0, ""},
        {"directory negative", 8, 0xffffffff, "directory lies outside the file"},
        {"directory at the end", 8, size, "directory lies outside the file"},
        {"directory a byte late", 8, directory + 1, "directory lies outside the file"},
        {"directory over the header", 8, 4, "directory overlaps the header"},
        {"lump offset negative", entry_field(2, 0), 0xffffffff,
         "lump 2 (dsplasma) lies outside the file"},
        {"lump offset at the end", entry_field(2, 0), size,
         "lump 2 (dsplasma) lies outside the file"},
        {"lump end a byte late", entry_field(2, 0), size - 32,
         "lump 2 (dsplasma) lies outside the file"},
        {"lump size negative", entry_field(5, 4), 0xffffffff,
         "lump 5 (FOOBAR12) lies outside the file"},
        {"lump size past the end", entry_field(5, 4), size,
         "lump 5 (FOOBAR12) lies outside the file"},
        {"lump offset plus size past the signed range", entry_field(0, 0), 0x7fffffff,
         "lump 0 (DSPISTOL) lies outside the file", entry_field(0, 4), 0x7fffffff},
        {"lump over the header", entry_field(5, 0), 11, "lump 5 (FOOBAR12) overlaps the header"},
        {"lump at the file's start", entry_field(5, 0), 0, "lump 5 (FOOBAR12) overlaps the header"},
        {"empty lump at the file's start", entry_field(4, 0), 0, ""},
        {"empty lump at the very end", entry_field(4, 0), size, ""},
        {"empty lump past the end", entry_field(4, 0), size + 1, ""},
        {"empty lump past the format's limit", entry_field(4, 0), 0x7fffffff, ""},
        {"empty lump at a negative offset", entry_field(4, 0), 0xffffffff,
         "lump 4 (F_START) lies outside the file"},
        {"control bytes in a bad lump's name", entry_field(1, 8), 0x5b1b4144,
         "lump 1 (DA?[OTGN) lies outside the file", entry_field(1, 0), 0xffffffff},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = image;
        for (int i = 0; i < 4; ++i) bad[c.at + i] = uint8_t(c.value >> (8 * i));
        if (c.also_at != 0)
            for (int i = 0; i < 4; ++i) bad[c.also_at + i] = uint8_t(c.also_value >> (8 * i));
        write_wad(bad);
        Wad wad;
        std::string error;
        bool opened = wad_open(WAD_DOS_NAME, true, &wad, &error);
        if (c.reason.empty()) {
            EXPECT_TRUE(opened) << c.what << ": " << error;
        } else {
            EXPECT_FALSE(opened) << c.what;
            EXPECT_EQ(wad_named() + ": " + c.reason, error) << c.what;
        }
        wad.file.close();
        EXPECT_EQ(bad, read_host_file(wad_path())) << c.what;
    }
}

// After a replacement the file holds the same entries in the same order; those with the
// name carry the new data, all others their old bytes and names.
void expect_replaced(const std::vector<TestLump>& before, const std::vector<TestLump>& after,
                     const std::string& name, const std::vector<uint8_t>& data,
                     const std::string& row) {
    bool present = false;
    for (const TestLump& lump : before) present = present || same_lump_name(lump.name, name);
    ASSERT_EQ(before.size() + (present ? 0 : 1), after.size()) << row;
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].name, after[i].name) << row << ", entry " << i;
        if (same_lump_name(before[i].name, name))
            EXPECT_EQ(data, after[i].data) << row << ", entry " << i;
        else
            EXPECT_EQ(before[i].data, after[i].data) << row << ", entry " << i;
    }
    if (!present) {
        std::string upper = name;
        for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(upper, after.back().name) << row;
        EXPECT_EQ(data, after.back().data) << row;
    }
}

TEST_F(WadTest, ReplacesALumpAndLeavesEveryOtherAsItWas) {
    struct Case {
        const char* what;
        const char* name;
        size_t size;
        uint32_t seed = 99;  // of the new data; small_lumps() uses 1 to 5
        bool writes = true;  // false: the file already holds the data
        // clang-format off
    } cases[] = {
        {"same size", "DSSHOTGN", 25},     {"larger", "DSSHOTGN", 3000},
        {"smaller", "DSSHOTGN", 3},        {"emptied", "DSSHOTGN", 0},
        {"name given in lower case", "dsshotgn", 30},
        {"stored in lower case", "DSPLASMA", 50},
        {"held twice", "DSPISTOL", 60},    {"the empty marker", "F_START", 9},
        {"missing, appended", "dsnewone", 70},
        {"missing, appended empty", "DSBFG", 0},
        {"the bytes it holds already", "dsshotgn", 25, 2, false},
        {"held twice, one copy already so", "DSPISTOL", 40, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<TestLump> before = small_lumps();
        write_wad(build_wad_image(before));
        std::vector<uint8_t> data = test_bytes(c.size, c.seed);
        WatchedFiles counted;
        Wad wad;
        std::string error;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error, counted)) << error;
        ASSERT_TRUE(wad_replace_lump(&wad, c.name, data, &error)) << c.what << ": " << error;
        if (c.writes)
            EXPECT_GE(bytes_written(counted), c.size + 8) << c.what;
        else
            EXPECT_EQ(bytes_written(counted), 0u) << c.what;
        // The open WAD follows the change.
        std::vector<uint8_t> read_back;
        ASSERT_TRUE(wad_read_lump(wad, wad_find_last(wad, c.name), &read_back, &error));
        EXPECT_EQ(data, read_back) << c.what;
        wad.file.close();

        expect_replaced(before, lumps_on_disk(), c.name, data, c.what);
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, false, &wad, &error)) << c.what << ": " << error;
        EXPECT_EQ(uint64_t(read_host_file(wad_path()).size()), wad.file_size) << c.what;
    }
}

// The new directory keeps every byte of the old one that the change did not repoint:
// names as they were, whatever another tool left after a name's NUL, whether it is
// written from the entries in memory or copied within the file.
TEST_F(WadTest, AChangeKeepsEveryDirectoryByteItDoesNotRepoint) {
    // The 16 bytes of each entry, as the file holds them.
    auto directory_of = [](const std::vector<uint8_t>& file) {
        std::vector<std::vector<uint8_t>> entries;
        const size_t count = le_value(file, 4), at = le_value(file, 8);
        for (size_t i = 0; i < count; ++i)
            entries.emplace_back(file.begin() + long(at + 16 * i),
                                 file.begin() + long(at + 16 * i + 16));
        return entries;
    };
    struct Row {
        const char* what;
        std::string odd_name;  // the eight bytes of entry 5
        const char* replaced;
        std::vector<size_t> repointed;
        // clang-format off
    } rows[] = {
        {"names ending in NULs", "FOOBAR12", "DSSHOTGN", {1}},
        {"a name with bytes after its NUL", std::string("F_END\0\xff\x01", 8), "DSSHOTGN", {1}},
        {"the same, a name held twice", std::string("F_END\0\xff\x01", 8), "DSPISTOL", {0, 3}},
        {"the same, a name appended", std::string("F_END\0\x7fq", 8), "DSNEWONE", {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        std::vector<TestLump> lumps = small_lumps();
        lumps[5].name = row.odd_name;
        write_wad(build_wad_image(lumps));
        const std::vector<std::vector<uint8_t>> before = directory_of(read_host_file(wad_path()));
        Wad wad;
        std::string error;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << row.what << ": " << error;
        for (int pass = 0; pass < 2; ++pass)
            ASSERT_TRUE(
                wad_replace_lump(&wad, row.replaced, test_bytes(90 + size_t(pass), 8), &error))
                << row.what << ": " << error;
        wad.file.close();
        const std::vector<std::vector<uint8_t>> after = directory_of(read_host_file(wad_path()));
        ASSERT_EQ(after.size(), before.size() + (row.repointed.empty() ? 1 : 0)) << row.what;
        for (size_t i = 0; i < before.size(); ++i) {
            const bool repointed = std::count(row.repointed.begin(), row.repointed.end(), i) > 0;
            const size_t kept_from = repointed ? 8 : 0;  // a repointed entry keeps its name
            EXPECT_TRUE(std::equal(before[i].begin() + long(kept_from), before[i].end(),
                                   after[i].begin() + long(kept_from)))
                << row.what << ", entry " << i;
        }
    }
}

TEST_F(WadTest, SeveralReplacementsInOneOpening) {
    std::vector<TestLump> lumps = small_lumps();
    write_wad(build_wad_image(lumps));
    Wad wad;
    std::string error;
    ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
    std::vector<uint8_t> a = test_bytes(500, 7), b = test_bytes(20, 8), c = test_bytes(64, 9);
    ASSERT_TRUE(wad_replace_lump(&wad, "DSSHOTGN", a, &error)) << error;
    ASSERT_TRUE(wad_replace_lump(&wad, "FOOBAR12", b, &error)) << error;
    ASSERT_TRUE(wad_replace_lump(&wad, "DSSHOTGN", c, &error)) << error;
    wad.file.close();
    lumps[1].data = c;
    lumps[5].data = b;
    std::vector<TestLump> on_disk = lumps_on_disk();
    ASSERT_EQ(lumps.size(), on_disk.size());
    for (size_t i = 0; i < lumps.size(); ++i) {
        EXPECT_EQ(lumps[i].name, on_disk[i].name) << "entry " << i;
        EXPECT_EQ(lumps[i].data, on_disk[i].data) << "entry " << i;
    }
}

TEST_F(WadTest, RefusedReplacementsLeaveTheFileAlone) {
    std::vector<uint8_t> image = build_wad_image(small_lumps());
    write_wad(image);
    std::vector<uint8_t> data = test_bytes(10, 1);
    Wad wad;
    std::string error;
    ASSERT_TRUE(wad_open(WAD_DOS_NAME, false, &wad, &error)) << error;
    EXPECT_FALSE(wad_replace_lump(&wad, "DSSHOTGN", data, &error));
    EXPECT_EQ(wad_named() + ": not open for changing", error);
    wad.file.close();
    ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
    for (const char* name : {"", "DSSHOTGUN"}) {
        EXPECT_FALSE(wad_replace_lump(&wad, name, data, &error)) << name;
        EXPECT_EQ(wad_named() + ": bad lump name \"" + name + "\"", error);
    }
    wad.file.close();
    EXPECT_EQ(image, read_host_file(wad_path()));
}

std::vector<TestLump> game_like_lumps();
void install_every_slot(uint32_t seed, std::string* error);

// A freed tail is cut down to room for one more directory and record, never so far that
// an empty lump would point past the end. A first change moves PAD to the end, freeing
// its old place and the old directory; a second one makes it too large for that space,
// so it goes past the record; a third shrinks it into that space, which frees the tail.
// An empty lump another program left pointing past the end is kept as it points, and
// holds no cut back.
TEST_F(WadTest, CuttingTheTailKeepsEmptyLumpsInside) {
    struct Case {
        const char* what;
        uint32_t marker_past_the_end;  // F_START's offset past the file's end as it was made;
                                       // UINT32_MAX: inside, where it was made
        // clang-format off
    } cases[] = {
        {"empty lump at the end", 0},
        {"empty lump inside", UINT32_MAX},
        {"empty lump past the end", 5000},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<TestLump> lumps = small_lumps();
        lumps.push_back({"PAD", test_bytes(300, 6)});
        std::vector<uint8_t> image = build_wad_image(lumps);
        const uint32_t directory = uint32_t(image.size()) - uint32_t(lumps.size()) * WAD_ENTRY_SIZE;
        const uint32_t marker_field = directory + 4 * WAD_ENTRY_SIZE;  // F_START's offset
        const uint32_t marker_offset = uint32_t(image.size()) + c.marker_past_the_end;
        if (c.marker_past_the_end != UINT32_MAX)
            for (int i = 0; i < 4; ++i) image[marker_field + i] = uint8_t(marker_offset >> (8 * i));
        write_wad(image);
        uint64_t before_last = 0;
        for (size_t size : {300, 2000, 3}) {
            before_last = read_host_file(wad_path()).size();
            Wad wad;
            std::string error;
            ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
            ASSERT_TRUE(wad_replace_lump(&wad, "PAD", test_bytes(size, 7), &error)) << error;
        }
        Wad wad;
        std::string error;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;  // reads the record
        const uint64_t size = read_host_file(wad_path()).size();
        // The last byte anything needs: a lump, the directory with its record, the marker.
        const uint64_t directory_bytes = wad.entries.size() * uint64_t(WAD_ENTRY_SIZE);
        uint64_t needed = wad.directory_offset + directory_bytes + wad.free_record_size;
        for (const WadEntry& entry : wad.entries)
            if (entry.size > 0 || entry.offset <= before_last) {
                needed = std::max<uint64_t>(needed, uint64_t(entry.offset) + entry.size);
            }
        EXPECT_LT(size, before_last) << c.what << ": not cut";
        EXPECT_LE(size, needed + directory_bytes + wad.free_record_size) << c.what;
        if (c.marker_past_the_end != UINT32_MAX) {
            EXPECT_EQ(marker_offset, wad.entries[4].offset) << c.what;
        }
        if (c.marker_past_the_end == 0 || c.marker_past_the_end == UINT32_MAX) {
            EXPECT_LE(wad.entries[4].offset, size) << c.what;
        }
        wad.file.close();
        EXPECT_EQ(lumps_on_disk().back().data, test_bytes(3, 7)) << c.what;
    }
}

// Bytes that no directory of the converter's ever used, a gap among the lumps or a
// trailer after them (another program's), are never written over or cut, through any
// number of changes; every lump reads as it should, and space the changes free is still
// reused. A file without them is cut back as before.
TEST_F(WadTest, BytesNoDirectoryEverUsedAreKeptThroughEveryChange) {
    const size_t LARGEST_SOUND = 4000 + 97 * size_t(SLOT_FIRST + SLOT_COUNT - 1);  // as installed
    const std::vector<uint8_t> trailer = test_bytes(100, 40);
    std::vector<TestLump> lumps = game_like_lumps();
    lumps.insert(lumps.begin() + 1, {"GAP", test_bytes(500, 44)});
    std::vector<uint8_t> image = build_wad_image(lumps);
    const size_t gap_at = WAD_HEADER_SIZE + lumps[0].data.size();
    const uint32_t gap_size_field =
        uint32_t(image.size() - lumps.size() * WAD_ENTRY_SIZE) + WAD_ENTRY_SIZE + 4;
    for (int i = 0; i < 4; ++i) image[gap_size_field + i] = 0;  // no lump holds GAP's bytes
    const size_t trailer_at = image.size();
    image.insert(image.end(), trailer.begin(), trailer.end());
    write_wad(image);
    auto kept = [&](const std::vector<uint8_t>& file) {
        return file.size() >= trailer_at + trailer.size() &&
               std::equal(trailer.begin(), trailer.end(), file.begin() + long(trailer_at)) &&
               std::equal(lumps[1].data.begin(), lumps[1].data.end(), file.begin() + long(gap_at));
    };
    std::string error;
    install_every_slot(100, &error);
    const uint64_t after_first = read_host_file(wad_path()).size();
    EXPECT_TRUE(kept(read_host_file(wad_path()))) << "pass 1";
    for (uint32_t pass = 2; pass <= 4; ++pass) {
        install_every_slot(100 * pass, &error);
        const std::vector<uint8_t> file = read_host_file(wad_path());
        EXPECT_TRUE(kept(file)) << "pass " << pass;
        // A sound that fits no freed space goes to the end, and its old place is free
        // until a later one takes it: the file may hold up to one such sound more.
        EXPECT_LE(file.size(), after_first + lumps.size() * WAD_ENTRY_SIZE + LARGEST_SOUND)
            << "pass " << pass;
        const std::vector<TestLump> on_disk = lumps_on_disk();
        ASSERT_EQ(on_disk.size(), lumps.size()) << "pass " << pass;
        for (size_t i = 0; i < lumps.size(); ++i) {
            int slot = 0;
            for (int s = SLOT_FIRST; s < SLOT_FIRST + SLOT_COUNT; ++s)
                if (lumps[i].name == slot_lump_name(s)) slot = s;
            std::vector<uint8_t> expected =
                slot ? test_bytes(4000 + 97 * size_t(slot), 100 * pass + slot)
                     : (i == 1 ? std::vector<uint8_t>() : lumps[i].data);
            EXPECT_EQ(expected, on_disk[i].data) << "pass " << pass << ", " << lumps[i].name;
        }
    }
}

// Bytes another program appends after a change that cut the file's tail are that
// program's: the record describes the file as the cut left it and lists nothing past
// it, so no later change writes over them or cuts them.
TEST_F(WadTest, ATrailerAppendedAfterACutIsKept) {
    std::vector<TestLump> lumps = small_lumps();
    lumps.push_back({"PAD", test_bytes(300, 6)});
    write_wad(build_wad_image(lumps));
    // The first change moves PAD to the end, the second shrinks it into freed space and
    // cuts everything after it.
    for (size_t size : {300, 3}) {
        Wad wad;
        std::string error;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
        ASSERT_TRUE(wad_replace_lump(&wad, "PAD", test_bytes(size, 7), &error)) << error;
    }
    std::vector<uint8_t> file = read_host_file(wad_path());
    const std::vector<uint8_t> trailer = test_bytes(4000, 41);
    const size_t trailer_at = file.size();
    file.insert(file.end(), trailer.begin(), trailer.end());
    write_wad(file);
    for (const auto& [name, size] : std::vector<std::pair<const char*, size_t>>{
             {"PAD", 900}, {"DSPISTOL", 5}, {"PAD", 2}, {"dsnewone", 3000}}) {
        Wad wad;
        std::string error;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
        ASSERT_TRUE(wad_replace_lump(&wad, name, test_bytes(size, 8), &error)) << error;
        const std::vector<uint8_t> now = read_host_file(wad_path());
        ASSERT_GE(now.size(), trailer_at + trailer.size()) << name << ": cut into the trailer";
        EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), now.begin() + long(trailer_at)))
            << name << ": the trailer changed";
    }
}

// A WAD DeuTex merged a PWAD into keeps, in its _DEUTEX_ lump, the original header
// fields and length, and the copy of the PWAD, which -restore gives back: installs made
// after the merge never write into them or cut them, so a restore (the header put back,
// the file cut to its original length) still gives the original file.
TEST_F(WadTest, WhatADeutexRestoreGivesBackStaysThroughInstalls) {
    const std::vector<TestLump> original_lumps = game_like_lumps();
    const std::vector<uint8_t> original = build_wad_image(original_lumps);
    // The merge as DeuTex makes it: the PWAD copied after the original, its restore
    // information, then a new directory in which the PWAD's sound replaces the game's.
    const std::vector<TestLump> pwad_lumps = {{"DSPISTOL", test_bytes(5000, 60)}};
    const std::vector<uint8_t> pwad = build_wad_image(pwad_lumps, "PWAD");
    std::vector<uint8_t> merged = original;
    const uint32_t pwad_at = uint32_t(merged.size());
    merged.insert(merged.end(), pwad.begin(), pwad.end());
    const uint32_t info_at = uint32_t(merged.size());
    std::vector<uint8_t> info(80, 0);
    auto entry = [&](size_t index, uint32_t offset, uint32_t size, const char* name) {
        set_le_value(&info, index * 16, offset);
        set_le_value(&info, index * 16 + 4, size);
        std::memcpy(info.data() + index * 16 + 8, name, std::strlen(name));
    };
    entry(0, 0x24061968u, 666, "IZNOGOOD");
    entry(1, le_value(original, 8), le_value(original, 4), "DOOM_DIR");
    entry(2, 0, uint32_t(original.size()), "ORIGINAL");
    entry(3, pwad_at, uint32_t(pwad.size()), "SOUNDS");
    entry(4, 1, 0, "TIME");
    merged.insert(merged.end(), info.begin(), info.end());
    std::vector<uint8_t> directory(original.begin() + le_value(original, 8), original.end());
    for (size_t at = 0; at < directory.size(); at += 16) {
        if (std::string(reinterpret_cast<const char*>(&directory[at + 8]), 8)
                .rfind("DSPISTOL", 0) != 0)
            continue;
        set_le_value(&directory, at, pwad_at + WAD_HEADER_SIZE);
        set_le_value(&directory, at + 4, 5000);
    }
    std::vector<uint8_t> info_entry(16, 0);
    set_le_value(&info_entry, 0, info_at);
    set_le_value(&info_entry, 4, 80);
    std::memcpy(info_entry.data() + 8, "_DEUTEX_", 8);
    directory.insert(directory.end(), info_entry.begin(), info_entry.end());
    set_le_value(&merged, 4, uint32_t(directory.size() / 16));
    set_le_value(&merged, 8, uint32_t(merged.size()));
    merged.insert(merged.end(), directory.begin(), directory.end());
    write_wad(merged);

    // Lumps of the original and of the PWAD's copy replaced, twice over, smaller and
    // larger, so that their freed space would be reused and cut were it free.
    for (const auto& [name, size] : std::vector<std::pair<const char*, size_t>>{{"DSSHOTGN", 9000},
                                                                                {"DSSHOTGN", 100},
                                                                                {"DSPISTOL", 7000},
                                                                                {"DSPLASMA", 20},
                                                                                {"DSPISTOL", 10},
                                                                                {"DSBFG", 12000}}) {
        Wad wad;
        std::string error;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
        ASSERT_TRUE(wad_replace_lump(&wad, name, test_bytes(size, 61), &error)) << error;
    }
    std::vector<uint8_t> restored = read_host_file(wad_path());
    ASSERT_GE(restored.size(), size_t(info_at) + 80) << "cut into what the restore reads";
    EXPECT_TRUE(std::equal(pwad.begin(), pwad.end(), restored.begin() + pwad_at))
        << "the PWAD's copy changed";
    set_le_value(&restored, 4, le_value(original, 4));
    set_le_value(&restored, 8, le_value(original, 8));
    restored.resize(original.size());
    EXPECT_EQ(restored, original);
}

// The record of free space is only believed while it agrees with the directory before
// it: once another program has put a lump into space it lists, or its bytes are damaged,
// nothing it lists is written over; otherwise the space it lists is reused.
TEST_F(WadTest, TheFreeSpaceRecordIsBelievedOnlyWhileItAgreesWithTheDirectory) {
    struct Case {
        const char* what;
        bool lump_moved_into_the_free_space;
        bool record_damaged;
        bool reused;
        // clang-format off
    } cases[] = {
        {"as the converter left it", false, false, true},
        {"a lump put into the free space since", true, false, false},
        {"the record damaged", false, true, false},
    };
    // clang-format on
    const std::vector<uint8_t> moved = test_bytes(30, 50);
    for (const Case& c : cases) {
        write_wad(build_wad_image(small_lumps()));
        std::string error;
        {
            Wad wad;
            ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
            // DSSHOTGN's 25 bytes and the old directory are freed and recorded.
            ASSERT_TRUE(wad_replace_lump(&wad, "DSSHOTGN", test_bytes(500, 51), &error)) << error;
        }
        std::vector<uint8_t> file = read_host_file(wad_path());
        const uint32_t directory = le_value(file, 8);
        const uint32_t freed_at = WAD_HEADER_SIZE + 40;  // where DSSHOTGN was
        if (c.lump_moved_into_the_free_space) {
            // Another program's change in place: FOOBAR12 now lives in that space.
            std::copy(moved.begin(), moved.begin() + 7, file.begin() + freed_at);
            set_le_value(&file, directory + 5 * WAD_ENTRY_SIZE, freed_at);
        }
        if (c.record_damaged) file[directory + 6 * WAD_ENTRY_SIZE + 20] ^= 1;
        write_wad(file);
        const std::vector<TestLump> before = lumps_on_disk();
        Wad wad;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
        ASSERT_TRUE(wad_replace_lump(&wad, "DSPLASMA", test_bytes(20, 52), &error)) << error;
        const uint32_t placed = wad.entries[2].offset;
        wad.file.close();
        EXPECT_EQ(placed < file.size(), c.reused) << c.what << ": placed at " << placed;
        expect_replaced(before, lumps_on_disk(), "DSPLASMA", test_bytes(20, 52), c.what);
    }
}

// A sparse file far longer than its lumps: none of it is cut or written over, so a
// change that would have to grow the file past the format's limit is refused, and the
// file is as it was.
TEST_F(WadTest, ASparseTailPastTheLimitIsKeptAndTheChangeRefused) {
    write_wad(build_wad_image(small_lumps()));
    constexpr uint64_t SPARSE_SIZE = uint64_t(5) << 30;
    ASSERT_EQ(truncate(wad_path().c_str(), off_t(SPARSE_SIZE)), 0);
    struct stat before;
    ASSERT_EQ(stat(wad_path().c_str(), &before), 0);
    Wad wad;
    std::string error;
    ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
    EXPECT_FALSE(wad_replace_lump(&wad, "DSSHOTGN", test_bytes(20, 42), &error));
    EXPECT_EQ(error, wad_named() + ": the WAD would grow past the format's 2 GiB limit");
    wad.file.close();
    struct stat after;
    ASSERT_EQ(stat(wad_path().c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
}

// A WAD shaped like the game's: the sound lumps of every slot among other lumps.
std::vector<TestLump> game_like_lumps() {
    std::vector<TestLump> lumps = {{"PLAYPAL", test_bytes(700, 1)}, {"E1M1", {}}};
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        lumps.push_back({slot_lump_name(slot), test_bytes(200 + 13 * slot, slot)});
        if (slot % 10 == 0)
            lumps.push_back({"GRAPHIC" + std::to_string(slot / 10), test_bytes(300, 1000 + slot)});
    }
    return lumps;
}

void install_every_slot(uint32_t seed, std::string* error) {
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        Wad wad;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, error)) << *error;
        std::vector<uint8_t> sound = test_bytes(4000 + 97 * size_t(slot), seed + slot);
        ASSERT_TRUE(wad_replace_lump(&wad, slot_lump_name(slot), sound, error))
            << "slot " << slot << ": " << *error;
    }
}

TEST_F(WadTest, RepeatedInstallsReuseFreedSpace) {
    std::vector<TestLump> lumps = game_like_lumps();
    write_wad(build_wad_image(lumps));
    const uint64_t directory_size = uint64_t(lumps.size()) * WAD_ENTRY_SIZE;
    std::string error;
    install_every_slot(100, &error);
    const uint64_t after_first = read_host_file(wad_path()).size();
    for (uint32_t pass = 2; pass <= 4; ++pass) {
        install_every_slot(100 * pass, &error);
        uint64_t size = read_host_file(wad_path()).size();
        EXPECT_LE(size, after_first + directory_size) << "pass " << pass;
        std::vector<TestLump> on_disk = lumps_on_disk();
        ASSERT_EQ(lumps.size(), on_disk.size());
        for (size_t i = 0; i < lumps.size(); ++i) {
            int slot = 0;
            for (int s = SLOT_FIRST; s < SLOT_FIRST + SLOT_COUNT; ++s)
                if (lumps[i].name == slot_lump_name(s)) slot = s;
            std::vector<uint8_t> expected =
                slot ? test_bytes(4000 + 97 * size_t(slot), 100 * pass + slot) : lumps[i].data;
            EXPECT_EQ(expected, on_disk[i].data) << "pass " << pass << ", " << lumps[i].name;
        }
    }
}

// Once the first changes have freed space, sounds that replace ones as long take it, and
// so does each new directory with its record (a directory's old place, kept at the end
// when freed): every store leaves the file's length as it was, neither grown nor cut.
TEST_F(WadTest, StoresIntoFreedSpaceKeepTheFileLength) {
    constexpr size_t SOUND_SIZE = 4450;
    std::vector<TestLump> lumps = {{"PLAYPAL", test_bytes(768, 1)}, {"E1M1", {}}};
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot)
        lumps.push_back({slot_lump_name(slot), test_bytes(SOUND_SIZE, uint32_t(slot))});
    write_wad(build_wad_image(lumps));
    std::string error;
    auto store = [&](int slot, uint32_t seed) {
        Wad wad;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
        ASSERT_TRUE(
            wad_replace_lump(&wad, slot_lump_name(slot), test_bytes(SOUND_SIZE, seed), &error))
            << "slot " << slot << ": " << error;
    };
    for (uint32_t pass = 1; pass <= 2; ++pass)
        for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot)
            store(slot, 100 * pass + uint32_t(slot));
    const uint64_t settled = read_host_file(wad_path()).size();
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        store(slot, 300 + uint32_t(slot));
        EXPECT_EQ(read_host_file(wad_path()).size(), settled) << "slot " << slot;
    }
    const std::vector<TestLump> on_disk = lumps_on_disk();
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot)
        for (const TestLump& lump : on_disk) {
            if (lump.name == slot_lump_name(slot)) {
                EXPECT_EQ(lump.data, test_bytes(SOUND_SIZE, 300 + uint32_t(slot))) << slot;
            }
        }
}

// A change of the one entry that holds a name switches that entry in place once the WAD
// carries a record of the pair kind: the header and the directory's place stay, and the
// change writes its lump, a record and the entry's 8 bytes, not the directory. A name
// held twice, or a record alone as earlier versions wrote it, has the directory written
// anew, which leaves a pair, so the change after it is switched in place again.
TEST_F(WadTest, AChangeOfOneEntryIsSwitchedInPlace) {
    std::vector<TestLump> lumps = game_like_lumps();
    for (int i = 0; i < 2000; ++i) lumps.push_back({"FILL" + std::to_string(i), {}});
    lumps.push_back({"DSPISTOL", test_bytes(90, 7)});  // DSPISTOL twice
    write_wad(build_wad_image(lumps));
    const uint64_t directory_bytes = uint64_t(lumps.size()) * WAD_ENTRY_SIZE;
    struct Case {
        const char* what;
        const char* name;
        bool old_record_alone;  // the record after the directory marked as earlier versions did
        bool in_place;
        // clang-format off
    } cases[] = {
        {"a directory written anew: no record yet",  "DSSHOTGN", false, false},
        {"one entry",                                "DSSHOTGN", false, true},
        {"one entry again, the record's other place", "DSPLASMA", false, true},
        {"a name held twice",                        "DSPISTOL", false, false},
        {"one entry after that",                     "DSPLASMA", false, true},
        {"a record alone, as earlier versions wrote", "DSSHOTGN", true,  false},
        {"one entry after that",                     "DSPLASMA", false, true},
    };
    // clang-format on
    uint32_t seed = 100;
    for (const Case& c : cases) {
        std::vector<uint8_t> before = read_host_file(wad_path());
        if (c.old_record_alone) {
            const size_t record =
                le_value(before, 8) + size_t(le_value(before, 4)) * WAD_ENTRY_SIZE;
            ASSERT_EQ(0, std::memcmp(before.data() + record, "WWSFREE3", 8)) << c.what;
            std::memcpy(before.data() + record, "WWSFREE2", 8);
            write_wad(before);
        }
        WatchedFiles counted;
        Wad wad;
        std::string error;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error, counted)) << error;
        const std::vector<uint8_t> data = test_bytes(500, ++seed);
        ASSERT_TRUE(wad_replace_lump(&wad, c.name, data, &error)) << c.what << ": " << error;
        wad.file.close();
        const std::vector<uint8_t> after = read_host_file(wad_path());
        EXPECT_EQ(c.in_place, le_value(after, 8) == le_value(before, 8)) << c.what;
        if (c.in_place) {
            EXPECT_LT(bytes_written(counted), directory_bytes / 4) << c.what;
        } else {
            EXPECT_GT(bytes_written(counted), directory_bytes) << c.what;
        }
        for (TestLump& lump : lumps)
            if (lump.name == c.name) lump.data = data;
        const std::vector<TestLump> on_disk = lumps_on_disk();
        ASSERT_EQ(lumps.size(), on_disk.size()) << c.what;
        for (size_t i = 0; i < lumps.size(); ++i) {
            EXPECT_EQ(lumps[i].name, on_disk[i].name) << c.what;
            EXPECT_EQ(lumps[i].data, on_disk[i].data) << c.what << ", " << lumps[i].name;
        }
    }
}

// A change writes both places of its record's pair; a file that another program cut
// inside the second has no record believed, so the next change writes its directory
// anew rather than switching in place and writing its record over the lump it appended.
TEST_F(WadTest, ARecordPairTheFileEndsInsideIsNotBelieved) {
    struct Case {
        const char* what;
        size_t into_second_place;  // bytes of the pair's second place left; all when SIZE_MAX
        bool in_place;
        // clang-format off
    } cases[] = {
        {"the pair whole",                  SIZE_MAX, true},
        {"cut where the second place starts", 0,      false},
        {"cut 8 bytes into the second place", 8,      false},
    };
    // clang-format on
    const std::vector<uint8_t> data = test_bytes(300, 61);
    for (const Case& c : cases) {
        write_wad(build_wad_image(small_lumps()));
        std::string error;
        {
            Wad wad;
            ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
            ASSERT_TRUE(wad_replace_lump(&wad, "DSSHOTGN", test_bytes(500, 60), &error)) << error;
        }
        std::vector<uint8_t> file = read_host_file(wad_path());
        const size_t record = le_value(file, 8) + size_t(le_value(file, 4)) * WAD_ENTRY_SIZE;
        ASSERT_EQ(0, std::memcmp(file.data() + record, "WWSFREE3", 8)) << c.what;
        const size_t room = wad_free_record_size(le_value(file, record + 8));
        if (c.into_second_place != SIZE_MAX) file.resize(record + room + c.into_second_place);
        write_wad(file);
        const std::vector<TestLump> before = lumps_on_disk();
        Wad wad;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
        ASSERT_TRUE(wad_replace_lump(&wad, "DSPLASMA", data, &error)) << c.what << ": " << error;
        wad.file.close();
        EXPECT_EQ(c.in_place, le_value(read_host_file(wad_path()), 8) == le_value(file, 8))
            << c.what;
        expect_replaced(before, lumps_on_disk(), "DSPLASMA", data, c.what);
    }
}

// An entry whose offset and size would cross a sector's edge is never switched in place:
// a power cut could land half of the 8 bytes. The first store, with no free space to
// take, appends its lump and then the directory, so its size sets where the directory
// and the entry fall.
TEST_F(WadTest, AnEntryAcrossASectorEdgeHasTheDirectoryWrittenAnew) {
    const std::vector<TestLump> lumps = small_lumps();
    const std::vector<uint8_t> image = build_wad_image(lumps);
    const size_t shotgun = 1;            // DSSHOTGN's index
    for (size_t edge_at : {504, 508}) {  // where in its sector the entry's 8 bytes start
        write_wad(image);
        const size_t field = image.size() + 1000 + shotgun * WAD_ENTRY_SIZE;
        const size_t size = 1000 + (edge_at + 512 - field % 512) % 512;
        std::string error;
        {
            Wad wad;
            ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
            ASSERT_TRUE(wad_replace_lump(&wad, "DSSHOTGN", test_bytes(size, 8), &error)) << error;
            ASSERT_EQ(image.size() + size, wad.directory_offset) << edge_at;
        }
        const uint32_t directory = le_value(read_host_file(wad_path()), 8);
        ASSERT_EQ(edge_at, (directory + shotgun * WAD_ENTRY_SIZE) % 512);
        Wad wad;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
        ASSERT_TRUE(wad_replace_lump(&wad, "DSSHOTGN", test_bytes(20, 9), &error)) << error;
        wad.file.close();
        const bool in_place = le_value(read_host_file(wad_path()), 8) == directory;
        EXPECT_EQ(edge_at == 504, in_place) << "the entry's bytes start at " << edge_at;
        EXPECT_EQ(lumps_on_disk()[shotgun].data, test_bytes(20, 9)) << edge_at;
    }
}

// Sizes as sounds of mixed rates come out, larger than the lumps they replace: with
// these, space reuse alone cannot keep a second install from growing the file, so the
// unchanged lumps must be left alone.
TEST_F(WadTest, InstallingTheSameSoundsAgainLeavesTheFileAlone) {
    const size_t sound_sizes[] = {4450, 8860, 6440};
    std::vector<TestLump> lumps = {{"PLAYPAL", test_bytes(768, 1)}, {"E1M1", {}}};
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot)
        lumps.push_back({slot_lump_name(slot), test_bytes(4450, slot)});
    write_wad(build_wad_image(lumps));
    WatchedFiles counted;
    auto install = [&](int pass) {
        for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
            Wad wad;
            std::string error;
            ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error, counted)) << error;
            std::vector<uint8_t> sound = test_bytes(sound_sizes[slot % 3], 500 + slot);
            ASSERT_TRUE(wad_replace_lump(&wad, slot_lump_name(slot), sound, &error))
                << "pass " << pass << ", slot " << slot << ": " << error;
        }
    };
    install(1);
    const std::vector<uint8_t> after_first = read_host_file(wad_path());
    const uint64_t written_before = bytes_written(counted);
    install(2);
    EXPECT_EQ(written_before, bytes_written(counted));
    EXPECT_EQ(after_first, read_host_file(wad_path()));
}

// Each opening holds its lock until the file is closed: one for changing keeps everyone
// out, one for reading lets other readers in but no writer, so no lump moves under it.
TEST_F(WadTest, EachOpeningHoldsItsLockUntilClosed) {
    struct Case {
        bool for_changing;
        bool another_reader_gets_in;
        // clang-format off
    } cases[] = {{true, false}, {false, true}};
    // clang-format on
    write_wad(build_wad_image(small_lumps()));
    for (const Case& c : cases) {
        Wad wad;
        std::string error;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, c.for_changing, &wad, &error)) << error;
        int other = open(wad_path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(0, flock(other, LOCK_EX | LOCK_NB)) << c.for_changing;
        EXPECT_EQ(EWOULDBLOCK, errno) << c.for_changing;
        EXPECT_EQ(c.another_reader_gets_in, flock(other, LOCK_SH | LOCK_NB) == 0) << c.for_changing;
        flock(other, LOCK_UN);
        wad.file.close();
        EXPECT_EQ(0, flock(other, LOCK_EX | LOCK_NB)) << c.for_changing;
        close(other);
    }
}

// Opening for changing, as the system answers: a change waits for the lock at most its
// while and then names who holds it, goes on where the file system keeps no locks, and
// is refused while another program (a game engine) holds the file open, though not for
// another run of the converter waiting its turn. Refused, the file is as it was.
TEST_F(WadTest, AChangeWaitsItsTurnAndIsRefusedWhileAnotherProgramHoldsTheFile) {
    struct Row {
        const char* what;
        int lock_failure;  // errno of every try of the lock, 0: it is granted
        std::vector<HostOpener> openers;
        const char* reason;  // nullptr: it opens
        // clang-format off
    } rows[] = {
        {"nobody else", 0, {}, nullptr},
        {"another converter waiting its turn", 0, {{4242, "DMAUD.EXE", true}}, nullptr},
        {"no locks on this file system", ENOLCK, {}, nullptr},
        {"a running game", 0, {{4242, "chocolate-doom", false}},
         "): in use by chocolate-doom (process 4242); close the game first, then try again"},
        {"two games and a converter", 0,
         {{4243, "DMAUD.EXE", true}, {4244, "", false}, {4245, "dsda-doom", false}},
         "): in use by a program (process 4244) and 1 more; close the game first"},
        {"a lock held past the wait", EWOULDBLOCK, {},
         "): lock: still in use after 0.2 s by DMAUD.EXE, process 4246; let it "
         "finish or end it, then try again"},
        {"a lock that fails", EIO, {}, "): lock: Input/output error"},
    };
    // clang-format on
    const std::vector<uint8_t> image = build_wad_image(small_lumps());
    for (const Row& row : rows) {
        write_wad(image);
        WatchedFiles files;
        files.lock_wait = 200;
        files.lock_holder_pid = 4246;
        files.lock_holder_program = "DMAUD.EXE";
        files.openers = row.openers;
        files.openers_given = true;
        files.before = [&row](const FileCallSeen& call) {
            return call.call == FILE_LOCK ? row.lock_failure : 0;
        };
        Wad wad;
        std::string error;
        const bool opened = wad_open(WAD_DOS_NAME, true, &wad, &error, files);
        if (row.reason == nullptr) {
            ASSERT_TRUE(opened) << row.what << ": " << error;
            EXPECT_TRUE(wad_replace_lump(&wad, "DSPISTOL", test_bytes(30, 9), &error))
                << row.what << ": " << error;
            continue;
        }
        EXPECT_FALSE(opened) << row.what;
        EXPECT_EQ(error.rfind(std::string(WAD_DOS_NAME) + " (" + wad_path(), 0), 0u)
            << row.what << ": " << error;
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.what << ": " << error;
        EXPECT_FALSE(wad.file.is_open()) << row.what;
        EXPECT_EQ(read_host_file(wad_path()), image) << row.what;
        // Reading is never refused for a running game: it moves nothing.
        if (row.lock_failure == 0) {
            Wad reader;
            EXPECT_TRUE(wad_open(WAD_DOS_NAME, false, &reader, &error, files)) << row.what;
        }
    }
}

// A second converter that opens while the first changes the file must read the
// directory as the first left it, whichever of the two gets the lock first.
TEST_F(WadTest, ASecondConverterSeesTheFirstOnesChange) {
    write_wad(build_wad_image(small_lumps()));
    std::vector<uint8_t> data = test_bytes(5000, 77);
    Wad wad;
    std::string error;
    ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The inherited handle shares the parent's lock; a converter started by exec
        // never has it (the handle closes on exec).
        close(wad.file.get());
        Wad second;
        std::string child_error;
        std::vector<uint8_t> read_back;
        bool ok =
            wad_open(WAD_DOS_NAME, true, &second, &child_error) &&
            wad_read_lump(second, wad_find_last(second, "DSSHOTGN"), &read_back, &child_error) &&
            read_back == data;
        _exit(ok ? 0 : 1);
    }
    ASSERT_TRUE(wad_replace_lump(&wad, "DSSHOTGN", data, &error)) << error;
    wad.file.close();
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(WadTest, OpensTheFreedoomDataFiles) {
    for (const char* file : {"freedoom1.wad", "freedoom2.wad"}) {
        std::string host = std::string(FREEDOOM_DIR) + "/" + file;
        ASSERT_EQ(access(host.c_str(), R_OK), 0)
            << host << " cannot be read: install the Debian package freedoom";
        env_.map_drives({{'C', tree_.root()}, {'D', FREEDOOM_DIR}});
        dos_init();
        std::string dos_name = std::string("D:\\") + file;
        for (char& c : dos_name) c = char(toupper(static_cast<unsigned char>(c)));
        Wad wad;
        std::string error;
        ASSERT_TRUE(wad_open(dos_name.c_str(), false, &wad, &error)) << error;
        EXPECT_GT(wad.entries.size(), 1000u) << file;
        std::vector<uint8_t> data;
        ASSERT_GE(wad_find_last(wad, "dspistol"), 0) << file;
        EXPECT_TRUE(wad_read_lump(wad, wad_find_last(wad, "DSPISTOL"), &data, &error)) << error;
        EXPECT_GT(data.size(), 8u) << file;
    }
}

TEST_F(WadTest, ReplacingInACopyOfFreedoomKeepsEveryOtherLump) {
    std::string host = std::string(FREEDOOM_DIR) + "/freedoom1.wad";
    std::vector<uint8_t> original = read_host_file(host);
    ASSERT_FALSE(original.empty())
        << host << " is missing or empty: install the Debian package freedoom";
    write_wad(original);
    std::vector<TestLump> before;
    ASSERT_TRUE(parse_wad_image(original, &before));
    original.clear();

    std::vector<uint8_t> sound = test_bytes(6000, 5);
    Wad wad;
    std::string error;
    ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
    ASSERT_TRUE(wad_replace_lump(&wad, "DSPISTOL", sound, &error)) << error;
    wad.file.close();
    expect_replaced(before, lumps_on_disk(), "DSPISTOL", sound, "freedoom1.wad");
}

}  // namespace

// A record is taken only beside the very directory it was written for: the header's
// count and offset and every byte of the directory; and a claim only with the record it
// was written into, whole.
TEST(WadFreeRecord, IsTakenOnlyBesideTheDirectoryItWasWrittenFor) {
    const std::vector<uint8_t> directory = test_bytes(4 * WAD_ENTRY_SIZE, 5);
    auto checksum = [](uint32_t count, uint32_t offset, const std::vector<uint8_t>& bytes) {
        WadHash hash = wad_hash_start(count, offset);
        wad_hash_add(&hash, bytes.data(), bytes.size());
        return hash;
    };
    const WadRanges free = {{100, 200}, {300, 350}};
    const std::vector<uint8_t> record =
        wad_free_record_bytes(free, 400, checksum(4, 1000, directory), wad_free_record_size(2));
    std::vector<uint8_t> changed_entry = directory;
    changed_entry[21] ^= 1;
    struct Row {
        const char* what;
        uint32_t count;
        uint32_t offset;
        const std::vector<uint8_t>& bytes;
        bool taken;
        // clang-format off
    } rows[] = {
        {"the very directory", 4, 1000, directory, true},
        {"another lump count", 5, 1000, directory, false},
        {"another directory offset", 4, 1016, directory, false},
        {"a byte of an entry changed", 4, 1000, changed_entry, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        WadFreeRecord parsed;
        EXPECT_EQ(
            wad_free_record_parse(record, checksum(row.count, row.offset, row.bytes), &parsed),
            row.taken)
            << row.what;
        if (!row.taken) continue;
        EXPECT_EQ(parsed.described_length, 400u);
        ASSERT_EQ(parsed.free.size(), 2u);
        EXPECT_EQ(parsed.free[1].end, 350u);
        EXPECT_EQ(parsed.claim.end, 0u) << "claims nothing";
    }
    // Nothing is listed past the length described.
    WadFreeRecord clipped;
    ASSERT_TRUE(wad_free_record_parse(
        wad_free_record_bytes({{100, 200}, {380, 450}}, 400, checksum(4, 1000, directory),
                              wad_free_record_size(2)),
        checksum(4, 1000, directory), &clipped));
    EXPECT_EQ(clipped.free.size(), 1u);

    WadFreeRecord parsed;
    ASSERT_TRUE(wad_free_record_parse(record, checksum(4, 1000, directory), &parsed));
    struct ClaimRow {
        const char* what;
        uint64_t checksum;
        size_t torn_byte;  // a byte of the claim left as it was, or SIZE_MAX
        bool taken;
        // clang-format off
    } claims[] = {
        {"written into this record", parsed.checksum, SIZE_MAX, true},
        {"written for another record", parsed.checksum + 1, SIZE_MAX, false},
        {"torn, its end not written", parsed.checksum, 5, false},
    };
    // clang-format on
    for (const ClaimRow& row : claims) {
        std::vector<uint8_t> claimed = record;
        const std::vector<uint8_t> claim = wad_free_record_claim(row.checksum, {400, 2600});
        for (size_t i = 0; i < claim.size(); ++i)
            if (i != row.torn_byte) claimed[WAD_FREE_RECORD_CLAIM_AT + i] = claim[i];
        WadFreeRecord with_claim;
        ASSERT_TRUE(wad_free_record_parse(claimed, checksum(4, 1000, directory), &with_claim))
            << row.what << ": the record itself still holds";
        EXPECT_EQ(with_claim.claim.end, row.taken ? 2600u : 0u) << row.what;
    }
}

// An entry, read from its eight bytes at once, matches a name exactly when the two are
// the same name, ASCII case aside: for every stored byte against every byte of the name
// at every place, with the same letters around it or a NUL after it.
TEST(WadNameMatch, AnEntryMatchesANameExactlyWhenTheirKeysAgree) {
    for (int place = 0; place < WAD_NAME_SIZE; ++place) {
        for (bool nul_after : {false, true}) {
            for (int stored = 1; stored < 256; ++stored) {
                WadEntry entry = {0, 0, {}};
                std::memset(entry.name, 'q', WAD_NAME_SIZE);
                entry.name[place] = char(stored);
                if (nul_after)
                    std::memset(entry.name + place + 1, 0, size_t(WAD_NAME_SIZE - place - 1));
                const uint64_t entry_key = wad_name_key(entry.name);
                for (int asked = 1; asked < 256; ++asked) {
                    char name[WAD_NAME_SIZE + 1] = {};
                    std::memcpy(name, entry.name, WAD_NAME_SIZE);
                    name[place] = char(asked);
                    ASSERT_EQ(wad_entry_matches(entry, wad_name_matcher(name)),
                              wad_name_key(name) == entry_key)
                        << "stored " << stored << ", asked " << asked << " at " << place
                        << (nul_after ? ", a NUL after it" : "");
                }
            }
        }
    }
    WadEntry lower = {0, 0, {}}, other = lower;
    std::memcpy(lower.name, "dspistol", WAD_NAME_SIZE);
    std::memcpy(other.name, "DSPISTOK", WAD_NAME_SIZE);
    EXPECT_TRUE(wad_entry_matches(lower, wad_name_matcher("DSPISTOL")));
    EXPECT_TRUE(wad_entry_matches(lower, wad_name_matcher("dsPistol")));
    EXPECT_FALSE(wad_entry_matches(other, wad_name_matcher("DSPISTOL")));
    EXPECT_FALSE(wad_entry_matches(lower, wad_name_matcher("DSPISTO")));
}

// Ranges come out sorted and joined whatever order they come in: a directory's lumps in
// entry order with a few moved ones, reversed, shuffled, with repeats, empties and
// ranges sharing a start. Each is checked against a plain sort of the same ranges.
TEST(WadRanges, MergeInAnyOrder) {
    auto plain = [](std::vector<WadRange> ranges) {
        std::sort(ranges.begin(), ranges.end(),
                  [](const WadRange& a, const WadRange& b) { return a.begin < b.begin; });
        WadRanges out;
        for (const WadRange& r : ranges) {
            if (r.end <= r.begin) continue;
            if (!out.empty() && r.begin <= out.back().end)
                out.back().end = std::max(out.back().end, r.end);
            else
                out.push_back(r);
        }
        return out;
    };
    std::vector<WadRange> in_order;
    for (uint64_t i = 0; i < 50; ++i) in_order.push_back({12 + 100 * i, 12 + 100 * i + 60});
    std::vector<WadRange> moved = in_order;
    moved[7] = {90000, 90100};                               // a lump a change put at the end
    moved[20] = {5, 9};                                      // and one put into an early gap
    moved.insert(moved.begin(), {{0, 12}, {40000, 41000}});  // header, directory
    std::vector<WadRange> reversed(in_order.rbegin(), in_order.rend());
    std::vector<WadRange> shuffled = in_order;
    for (size_t i = 0; i < shuffled.size(); ++i) std::swap(shuffled[i], shuffled[(i * 17) % 50]);
    struct Row {
        const char* what;
        std::vector<WadRange> ranges;
    } rows[] = {
        {"in order", in_order},
        {"a few moved", moved},
        {"reversed", reversed},
        {"shuffled", shuffled},
        {"repeats, empties, shared starts",
         {{30, 40}, {10, 20}, {30, 35}, {10, 10}, {50, 40}, {10, 25}, {5, 5}, {20, 30}}},
        {"moved ones at both ends, sharing starts with ones in order",
         {{500, 510}, {12, 72}, {112, 172}, {212, 272}, {0, 12}, {112, 130}, {600, 700}, {5, 9}}},
        {"one", {{7, 8}}},
        {"none", {}},
    };
    for (const Row& row : rows) {
        const WadRanges merged = wad_ranges_merged(row.ranges);
        const WadRanges expected = plain(row.ranges);
        ASSERT_EQ(merged.size(), expected.size()) << row.what;
        for (size_t i = 0; i < merged.size(); ++i) {
            EXPECT_EQ(merged[i].begin, expected[i].begin) << row.what << " " << i;
            EXPECT_EQ(merged[i].end, expected[i].end) << row.what << " " << i;
        }
    }
}
