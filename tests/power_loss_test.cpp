// Power cuts at every point of every change the programs make to a file: each image a
// cut can leave (tests/support/power_cut_files.h) opens as the file before the change
// or after it, lump for lump, never a mix; a change that was reported done is never
// lost; and a later install into the image succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <string>
#include <vector>

#include "converter/convert.h"
#include "converter/sound_lump.h"
#include "converter/wad.h"
#include "converter/wav_file.h"
#include "ops/backup.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "tests/support/power_cut_files.h"
#include "tests/support/script_console.h"
#include "tests/support/temp_tree.h"
#include "tests/support/wad_builder.h"

namespace {

constexpr char WAD_DOS_NAME[] = "C:\\DOOM.WAD";
// Images drawn at a point where too many pieces are undecided to build them all.
constexpr size_t SAMPLES = 96;
// The change a later install makes into every image.
constexpr char LATER_LUMP[] = "DSBAREXP";

// One lump replacement: every entry of the name gets `size` bytes of `seed`.
struct Change {
    const char* lump;
    size_t size;
    uint32_t seed;
};

std::vector<TestLump> after_change(std::vector<TestLump> lumps, const Change& change) {
    const std::vector<uint8_t> data = test_bytes(change.size, change.seed);
    bool found = false;
    for (TestLump& lump : lumps) {
        if (!same_lump_name(lump.name, change.lump)) continue;
        lump.data = data;
        found = true;
    }
    if (!found) {
        std::string upper = change.lump;
        for (char& c : upper) c = dos_ascii_upper(c);
        lumps.push_back({upper, data});
    }
    return lumps;
}

bool same_lumps(const std::vector<TestLump>& a, const std::vector<TestLump>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].data != b[i].data) return false;
    return true;
}

// Six lumps of a game file: a name held twice, an empty marker, other data.
std::vector<TestLump> base_lumps() {
    // clang-format off
    return {
        {"DSPISTOL", test_bytes(700, 1)}, {"DSSHOTGN", test_bytes(300, 2)},
        {"DSPLASMA", test_bytes(420, 3)}, {"DSPISTOL", test_bytes(710, 4)},
        {"F_START", {}},                  {"PLAYPAL", test_bytes(900, 5)},
    };
    // clang-format on
}

// A scenario: the file as earlier installs left it, then the changes of the run, each
// in an opening of its own; `failing_flush` (counted from 1 over the run) reports EIO.
struct Scenario {
    const char* what;
    std::vector<Change> earlier;
    std::vector<Change> run;
    int failing_flush = 0;
    bool trailer = false;  // another program's bytes after the file's end
    // A name with another tool's bytes after its NUL, which the new directory is copied
    // within the file to keep, rather than written from memory.
    bool odd_name = false;
};

// clang-format off
const Scenario SCENARIOS[] = {
    {"a store that grows the file", {}, {{"DSSHOTGN", 2000, 10}}},
    {"a store that grows a file with a record", {{"DSPLASMA", 600, 9}}, {{"DSSHOTGN", 2500, 10}}},
    {"a store into freed space", {{"DSSHOTGN", 3000, 9}}, {{"DSSHOTGN", 200, 10}}},
    {"a directory into the room kept at the end", {{"DSPISTOL", 300, 8}, {"DSPISTOL", 300, 9}},
     {{"DSPISTOL", 300, 10}}},
    {"two stores switched in place, each record in the other place", {{"DSPLASMA", 600, 9}},
     {{"DSSHOTGN", 200, 10}, {"DSPLASMA", 100, 11}}},
    {"the same slot twice", {}, {{"DSPISTOL", 900, 10}, {"DSPISTOL", 650, 11}}},
    {"a new lump name", {{"DSPLASMA", 100, 9}}, {{"dsnewone", 1200, 10}}},
    {"a store past a trailer", {}, {{"DSSHOTGN", 1500, 10}}, 0, true},
    {"a store beside a name with bytes after its NUL", {}, {{"DSSHOTGN", 1500, 10}}, 0, false,
     true},
    {"an I/O error at the first flush", {{"DSPLASMA", 600, 9}}, {{"DSSHOTGN", 2500, 10}}, 1},
    {"an I/O error at the second flush", {{"DSPLASMA", 600, 9}}, {{"DSSHOTGN", 2500, 10}}, 2},
    {"an I/O error at the second flush, freed space", {{"DSSHOTGN", 3000, 9}},
     {{"DSSHOTGN", 200, 10}}, 2},
};
// clang-format on

const std::vector<uint8_t> TRAILER = test_bytes(700, 77);

class PowerLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.map_drives({{'C', tree_.root()}});
        dos_init();
        wad_path_ = dos_host_path_of(WAD_DOS_NAME);
    }

    // A disk holding the image, with C:'s directory.
    void load(PowerCutFiles* disk, const CutImage& image) const {
        disk->put_directory(tree_.root());
        disk->put_image(image);
    }

    // One change through `files`; false with the reason.
    static bool install(HostFiles& files, const Change& change, std::string* error,
                        const char* wad_name = WAD_DOS_NAME) {
        Wad wad;
        return wad_open(wad_name, true, &wad, error, files) &&
               wad_replace_lump(&wad, change.lump, test_bytes(change.size, change.seed), error);
    }

    // The WAD in an image and its lumps; false when it does not parse.
    bool lumps_in(const CutImage& image, std::vector<TestLump>* lumps) const {
        const auto found = image.files.find(wad_path_);
        return found != image.files.end() && parse_wad_image(found->second, lumps);
    }

    // A later install into the image succeeds and leaves the image's lumps with its
    // change; the converter opens the result.
    void expect_later_install(const CutImage& image, const std::vector<TestLump>& lumps,
                              const std::string& row) const {
        PowerCutFiles later;
        load(&later, image);
        const Change change = {LATER_LUMP, 333, 99};
        std::string error;
        ASSERT_TRUE(install(later, change, &error)) << row << ": later install: " << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(later.get(wad_path_, &bytes)) << row;
        std::vector<TestLump> after;
        ASSERT_TRUE(parse_wad_image(bytes, &after)) << row;
        EXPECT_TRUE(same_lumps(after, after_change(lumps, change))) << row << ": later install";
    }

    TempTree tree_;
    ScopedEnv env_;
    std::string wad_path_;
};

// Every image of every cut, in every scenario: the file as it was before the change in
// progress or after it, never lost once the change was reported done, and open to a
// later install.
TEST_F(PowerLossTest, EveryImageOfACutIsTheOldOrTheNewWadAndTakesALaterInstall) {
    for (const Scenario& scenario : SCENARIOS) {
        SCOPED_TRACE(scenario.what);
        std::vector<TestLump> lumps = base_lumps();
        if (scenario.odd_name) lumps[4].name = std::string("F_END\0\xff\x01", 8);
        std::vector<uint8_t> image = build_wad_image(lumps);
        ASSERT_TRUE(parse_wad_image(image, &lumps));  // the names as far as their NULs
        if (scenario.trailer) image.insert(image.end(), TRAILER.begin(), TRAILER.end());
        PowerCutFiles earlier;
        earlier.put_directory(tree_.root());
        earlier.put(wad_path_, image);
        std::string error;
        for (const Change& change : scenario.earlier) {
            ASSERT_TRUE(install(earlier, change, &error)) << error;
            lumps = after_change(lumps, change);
        }
        ASSERT_TRUE(earlier.get(wad_path_, &image));

        PowerCutFiles disk;
        disk.put_directory(tree_.root());
        disk.put(wad_path_, image);
        if (scenario.failing_flush != 0) disk.fail_flush(scenario.failing_flush, EIO);
        // The lumps after each change of the run, and when each was reported done.
        std::vector<std::vector<TestLump>> states = {lumps};
        std::vector<size_t> done_at;
        for (const Change& change : scenario.run) {
            const bool done = install(disk, change, &error);
            EXPECT_EQ(done, scenario.failing_flush == 0) << change.lump << ": " << error;
            states.push_back(after_change(states.back(), change));
            done_at.push_back(done ? disk.change_count() : SIZE_MAX);
        }

        size_t images = 0;
        for (size_t cut = 0; cut <= disk.change_count(); ++cut) {
            size_t finished = 0;
            while (finished < done_at.size() && done_at[finished] <= cut) ++finished;
            for (const CutImage& left : disk.images_after(cut, SAMPLES, uint32_t(cut))) {
                ++images;
                const std::string row = "cut after change " + std::to_string(cut) + ", " + left.how;
                std::vector<TestLump> found;
                ASSERT_TRUE(lumps_in(left, &found)) << row << ": no valid WAD";
                // Every change reported done is there; the one in progress may be.
                const bool as_before = same_lumps(found, states[finished]);
                const bool as_after =
                    finished + 1 < states.size() && same_lumps(found, states[finished + 1]);
                ASSERT_TRUE(as_before || as_after) << row << ": neither the old nor the new WAD";
                if (scenario.trailer) {
                    const std::vector<uint8_t>& bytes = left.files.at(wad_path_);
                    const size_t at = build_wad_image(base_lumps()).size();
                    ASSERT_GE(bytes.size(), at + TRAILER.size()) << row;
                    EXPECT_TRUE(
                        std::equal(TRAILER.begin(), TRAILER.end(), bytes.begin() + long(at)))
                        << row << ": the trailer changed";
                }
                expect_later_install(left, found, row);
                if (HasFatalFailure()) return;
            }
        }
        EXPECT_GT(images, disk.change_count()) << "every cut gave an image";
        // A failed flush leaves the file as it was once the run is over.
        if (scenario.failing_flush != 0) {
            for (const CutImage& left : disk.images_after(disk.change_count(), SAMPLES, 1)) {
                std::vector<TestLump> found;
                ASSERT_TRUE(lumps_in(left, &found));
                EXPECT_TRUE(same_lumps(found, states.front())) << left.how;
            }
        }
    }
}

// A cut between the first flush and the header's leaves the appended lump and directory
// behind; the claim in the record says they are the converter's own, so the next
// change reuses them and the file ends as long as without the cut.
TEST_F(PowerLossTest, WhatACutChangeAppendedIsReusedByTheNext) {
    std::vector<TestLump> lumps = base_lumps();
    PowerCutFiles earlier;
    earlier.put_directory(tree_.root());
    earlier.put(wad_path_, build_wad_image(lumps));
    std::string error;
    ASSERT_TRUE(install(earlier, {"DSPLASMA", 600, 9}, &error)) << error;
    std::vector<uint8_t> image;
    ASSERT_TRUE(earlier.get(wad_path_, &image));
    const Change change = {"DSSHOTGN", 2500, 10};

    PowerCutFiles uncut;
    load(&uncut, {{{wad_path_, image}}, ""});
    ASSERT_TRUE(install(uncut, change, &error)) << error;
    std::vector<uint8_t> whole;
    ASSERT_TRUE(uncut.get(wad_path_, &whole));

    // The cut comes just after the first flush: everything before it durable.
    PowerCutFiles cut;
    load(&cut, {{{wad_path_, image}}, ""});
    ASSERT_TRUE(install(cut, change, &error)) << error;
    size_t first_flush_done = 0;
    for (size_t at = 1; at <= cut.change_count() && first_flush_done == 0; ++at) {
        const std::vector<CutImage> left = cut.images_after(at, 1, 0);
        std::vector<uint8_t> bytes = left.front().files.at(wad_path_);
        if (left.size() == 1 && bytes.size() > image.size()) first_flush_done = at;
    }
    ASSERT_NE(first_flush_done, 0u) << "no point with the appended bytes durable";
    const CutImage left = cut.images_after(first_flush_done, 1, 0).front();
    ASSERT_GT(left.files.at(wad_path_).size(), image.size());
    std::vector<TestLump> found, before;
    ASSERT_TRUE(lumps_in(left, &found));
    ASSERT_TRUE(parse_wad_image(image, &before));
    EXPECT_TRUE(same_lumps(found, before));

    PowerCutFiles again;
    load(&again, left);
    ASSERT_TRUE(install(again, change, &error)) << error;
    std::vector<uint8_t> after;
    ASSERT_TRUE(again.get(wad_path_, &after));
    EXPECT_EQ(after.size(), whole.size()) << "the appended bytes were not reused";
}

// A sound lump the game plays: 11025 Hz, its samples padded as the game's are.
std::vector<uint8_t> playable_lump() {
    std::vector<uint8_t> samples = test_bytes(400, 21);
    return lump_encode(11025, samples);
}

// New files: the PWAD --new-pwad makes, the WAV -e writes and the backup's copy. At
// every cut the name holds what it held before (or nothing) or the whole new file, and
// the whole file once the call reported it done, also after changes that follow it.
TEST_F(PowerLossTest, NewFilesAppearWholeOrNotAtAll) {
    std::vector<TestLump> lumps = base_lumps();
    lumps[0].data = lumps[3].data = playable_lump();
    const std::vector<uint8_t> game = build_wad_image(lumps);
    const std::vector<uint8_t> old_bytes = test_bytes(50, 31);
    const std::string pwad = tree_.path("SOUNDS.WAD");
    const std::string wav = tree_.path("OUT.WAV");
    const std::string backup = tree_.path("DOOMWAD.BAK");
    ASSERT_TRUE(script_console_open());
    struct Row {
        const char* what;
        std::string name;   // the new file's host path
        bool stood_before;  // old_bytes stood there
        std::function<bool(PowerCutFiles&, std::string*)> make;
        bool install_after;  // an install into DOOM.WAD follows
    };
    const Row rows[] = {
        {"--new-pwad", pwad, false,
         [&](PowerCutFiles& disk, std::string* error) {
             return wad_create_empty_pwad(pwad, error, disk);
         },
         false},
        {"-e over an older WAV", wav, true,
         [&](PowerCutFiles& disk, std::string* error) {
             std::string notice;
             return convert_extract(WAD_DOS_NAME, "DSPISTOL", "C:\\OUT.WAV", &notice, error, disk);
         },
         false},
        {"the backup, then an install", backup, true,
         [&](PowerCutFiles& disk, std::string* error) {
             *error = "backup failed";
             return backup_file("DOOM.WAD", "DOOMWAD.BAK", disk) == 0;
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // What the file is once made, from a run no cut interrupts.
        std::vector<uint8_t> whole;
        PowerCutFiles uncut;
        uncut.put_directory(tree_.root());
        uncut.put(wad_path_, game);
        if (row.stood_before) uncut.put(row.name, old_bytes);
        std::string error;
        ASSERT_TRUE(row.make(uncut, &error)) << error;
        ASSERT_TRUE(uncut.get(row.name, &whole));

        // Both ways a file system makes new files: with no name until they are whole,
        // and under a name of their own.
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(unnamed ? "made with no name" : "made under a name of its own");
            PowerCutFiles disk;
            disk.makes_unnamed = unnamed;
            disk.put_directory(tree_.root());
            disk.put(wad_path_, game);
            if (row.stood_before) disk.put(row.name, old_bytes);
            ASSERT_TRUE(row.make(disk, &error)) << error;
            const size_t done_at = disk.change_count();
            if (row.install_after) {
                ASSERT_TRUE(install(disk, {"DSSHOTGN", 2000, 10}, &error)) << error;
            }
            for (size_t cut = 0; cut <= disk.change_count(); ++cut) {
                for (const CutImage& left : disk.images_after(cut, SAMPLES, uint32_t(cut))) {
                    const std::string at =
                        "cut after change " + std::to_string(cut) + ", " + left.how;
                    const auto found = left.files.find(row.name);
                    const bool absent = found == left.files.end();
                    const bool as_before =
                        row.stood_before ? !absent && found->second == old_bytes : absent;
                    const bool made = !absent && found->second == whole;
                    EXPECT_TRUE(as_before || made)
                        << at << ": neither what stood there nor the new file";
                    if (cut >= done_at) {
                        EXPECT_TRUE(made) << at << ": the new file was lost";
                    }
                    // What the cut left is open to the next run: the PWAD takes a sound, or is
                    // made anew.
                    if (row.name == pwad) {
                        PowerCutFiles next;
                        load(&next, left);
                        const bool next_done =
                            made ? install(next, {"DSPISTOL", 500, 40}, &error, "C:\\SOUNDS.WAD")
                                 : wad_create_empty_pwad(pwad, &error, next);
                        EXPECT_TRUE(next_done) << at << ": " << error;
                    }
                }
            }
        }
    }
    script_console_close();
}

}  // namespace
