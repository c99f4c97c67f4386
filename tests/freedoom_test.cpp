// A real game data file (Debian's freedoom1.wad): every slot extracted and installed
// back, everything else byte-identical, and the played sounds sample-exact.
#include "converter/convert.h"
#include "converter/slots.h"
#include "converter/sound_lump.h"
#include "platform/dos_names.h"
#include "tests/support/temp_tree.h"
#include "tests/support/wad_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const FREEDOOM_WAD = "/usr/share/games/doom/freedoom1.wad";

// The cast matters because toupper is undefined for a negative value, which a plain char above
// 0x7F can be.
std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Two passes over the slots, first out to WAV files and then back in, and the WAD is then compared
// entry by entry with the bytes read at the start.
TEST(Freedoom, EverySlotExtractsAndInstallsBack) {
    const std::vector<uint8_t> original_bytes = read_host_file(FREEDOOM_WAD);
    ASSERT_FALSE(original_bytes.empty())
        << FREEDOOM_WAD << " is missing or empty: install the Debian package freedoom";
    std::vector<TestLump> original;
    ASSERT_TRUE(parse_wad_image(original_bytes, &original));

    TempTree tree;
    ScopedEnv env;
    env.map_drives({{'C', tree.root()}});
    ASSERT_TRUE(tree.make_dir("SOUND"));
    ASSERT_TRUE(tree.make_dir("DOOM"));
    ASSERT_TRUE(write_host_file(tree.path("DOOM/DOOM.WAD"), original_bytes));
    // DOOM.WAD is given below without a path, so the working directory is the one that holds it,
    // and both it and the drive map are set before dos_init.
    ScopedWorkingDirectory in_doom(tree.path("DOOM"));
    ASSERT_TRUE(in_doom.ok());
    dos_init();

    // Tells the slots' lumps from the rest in the comparison; as a set it holds a lump once even
    // if slots share it.
    std::set<std::string> slot_lumps;
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        char file[32];
        // Slot 7 becomes C:\SOUND\07.WAV; the install loop builds the same name to find the file
        // again.
        std::snprintf(file, sizeof file, "C:\\SOUND\\%02d.WAV", slot);
        std::string notice, error;
        ASSERT_TRUE(convert_extract("DOOM.WAD", slot_lump_name(slot), file, &notice, &error))
            << "slot " << slot << ": " << error;
        EXPECT_EQ(notice, "") << "slot " << slot;
        slot_lumps.insert(slot_lump_name(slot));
    }
    // Installing starts only after the last extraction, so each WAV comes from the WAD as it was
    // before any install.
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        char file[32];
        std::snprintf(file, sizeof file, "C:\\SOUND\\%02d.WAV", slot);
        std::string error;
        ASSERT_TRUE(convert_store("DOOM.WAD", slot_lump_name(slot), file, &error))
            << "slot " << slot << ": " << error;
    }
    dos_init();

    std::vector<TestLump> after;
    ASSERT_TRUE(parse_wad_image(read_host_file(tree.path("DOOM/DOOM.WAD")), &after));
    // Fatal, because the loop below uses one index for both lists; with the name check it also
    // holds the entries to their old order.
    ASSERT_EQ(after.size(), original.size());
    int exact = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        const std::string& name = original[i].name;
        ASSERT_EQ(after[i].name, name) << "entry " << i;
        // The WAD's name is upper-cased to match the set; a lump outside it must keep its bytes
        // exactly.
        if (slot_lumps.count(upper(name)) == 0) {
            EXPECT_EQ(after[i].data, original[i].data) << name;
            continue;
        }
        // Slot lumps are compared decoded, since an install may change the padding and the rate
        // without changing what is heard.
        DecodedSound before_sound, after_sound;
        std::string error;
        ASSERT_TRUE(lump_decode(original[i].data, &before_sound, &error)) << name << ": " << error;
        ASSERT_TRUE(lump_decode(after[i].data, &after_sound, &error)) << name << ": " << error;
        EXPECT_TRUE(after_sound.padded) << name;
        EXPECT_EQ(after_sound.rate, lump_target_rate(before_sound.rate)) << name;
        // Both bounds count as in range. Outside them the samples are resampled, so only their
        // number can be foretold.
        if (before_sound.rate >= SOUND_RATE_LOW && before_sound.rate <= SOUND_RATE_HIGH) {
            EXPECT_EQ(after_sound.samples, before_sound.samples) << name;
            ++exact;
        } else {
            // The length scales with the rate: 1000 samples going from 8000 to 11025 would give
            // 1378.125, so 1378 or 1379 passes. Converting to double first keeps the division from
            // truncating.
            const double length =
                double(before_sound.samples.size()) * after_sound.rate / before_sound.rate;
            EXPECT_NEAR(double(after_sound.samples.size()), length, 1.0) << name;
        }
    }
    // Nearly all of freedoom's sounds lie in the range the game plays unchanged.
    EXPECT_GT(exact, SLOT_COUNT / 2);
}

namespace {

constexpr char DEUTEX[] = "/usr/games/deutex";

// Runs a command in `directory`, its output thrown away; true when it exits with 0.
bool run_in(const std::string& directory, const std::string& command) {
    // The quotes keep a path with spaces whole, and && keeps the command from running elsewhere
    // when cd fails.
    const std::string line = "cd '" + directory + "' && " + command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

}  // namespace

// DeuTex's merge of a sound PWAD keeps what its -restore gives back; after installs of
// this converter, sounds the merge brought and sounds it did not, the restore still gives
// freedoom1.wad back byte for byte.
TEST(Freedoom, ADeutexRestoreAfterInstallsGivesBackTheFileBeforeItsMerge) {
    // A missing tool fails the test instead of skipping it.
    ASSERT_EQ(access(DEUTEX, X_OK), 0)
        << DEUTEX << " is missing: install the Debian package deutex";
    const std::vector<uint8_t> original = read_host_file(FREEDOOM_WAD);
    ASSERT_FALSE(original.empty())
        << FREEDOOM_WAD << " is missing or empty: install the Debian package freedoom";
    TempTree tree;
    ScopedEnv env;
    env.map_drives({{'C', tree.root()}});
    // DeuTex's -doom DIR takes the game file as doom.wad there.
    ASSERT_TRUE(write_host_file(tree.path("doom.wad"), original));
    // One PWAD brings DSPISTOL and DSSAWFUL; DSPLASMA and DSBFG, installed later, stay as the game
    // file had them.
    ASSERT_TRUE(
        write_host_file(tree.path("sounds.wad"),
                        build_wad_image({{"DSPISTOL", lump_encode(11025, test_bytes(3000, 5))},
                                         {"DSSAWFUL", lump_encode(22050, test_bytes(9000, 6))}},
                                        "PWAD")));
    ASSERT_TRUE(run_in(tree.root(), std::string(DEUTEX) + " -doom . -merge sounds.wad"));
    // Without this a merge that did nothing would let the final comparison pass while proving
    // little.
    ASSERT_NE(read_host_file(tree.path("doom.wad")), original) << "the merge changed nothing";

    ScopedWorkingDirectory in_root(tree.path(""));
    ASSERT_TRUE(in_root.ok());
    dos_init();
    // The sizes go both ways: DSPLASMA is installed long and then short, merged DSSAWFUL shrinks
    // from 9000 samples to 500, and merged DSPISTOL grows from 3000 to 20000.
    const std::pair<const char*, size_t> installs[] = {{"DSPLASMA", 12000},
                                                       {"DSPLASMA", 40},
                                                       {"DSSAWFUL", 500},
                                                       {"DSPISTOL", 20000},
                                                       {"DSBFG", 30}};
    for (const auto& [lump, size] : installs) {
        // Each round overwrites the same X.SND, so it must be written before the store that reads
        // it.
        ASSERT_TRUE(write_host_file(tree.path("X.SND"), lump_encode(11025, test_bytes(size, 7))));
        std::string error;
        ASSERT_TRUE(convert_store("DOOM.WAD", lump, "C:\\X.SND", &error)) << lump << ": " << error;
    }
    ASSERT_TRUE(run_in(tree.root(), std::string(DEUTEX) + " -doom . -restore"));
    // Compared with the bytes from before the merge, so the restore has to undo the merge and stay
    // unharmed by the five installs.
    EXPECT_EQ(read_host_file(tree.path("doom.wad")), original)
        << "the restore gave back another file";
    dos_init();
}
