// Whole operations through the Install/Extract submenu, installation and extraction:
// every converter run with its arguments and working directory, the files on disk, the
// windows on screen, and what the screen and the current directory are whenever the
// program waits for a key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ops/chooser.h"
#include "ops/extract.h"
#include "ops/converter_runs.h"
#include "ops/doom_directory.h"
#include "ops/game_file_check.h"
#include "ops/messages.h"
#include "ops/progress.h"
#include "ui/settings.h"
#include "ops/install.h"
#include "platform/dos_game_file.h"
#include "platform/dos_names.h"
#include "tests/support/script_console.h"
#include "tests/support/temp_tree.h"
#include "ui/console.h"
#include "ui/menu.h"

namespace {

// Screen rows and columns count from 1. The helpers differ in argument order: cell_char and
// cell_attr take the column first, row_text takes the row first and then a first and a last
// column.
constexpr int BAR_ROW = 19;

// What the program showed, and where it stood, each time it waited for a key.
struct KeyMoment {
    // A dump of the whole screen, searched by substring, so a test need not know where a box is
    // placed.
    std::string screen;
    // The DOS form with its drive, such as C:\GAMES. It shows whether the return from the DOOM
    // directory came before or after the key.
    std::string directory;
};

// Global because the hook that fills it is a plain function without arguments. It outlives a test,
// so SetUp clears it, and tests that run several operations clear it again before counting
// entries.
std::vector<KeyMoment> key_moments;

// Runs as a key is read, so the number of entries is also the number of keys the program asked
// for. Tests use that to prove that one box, and no second one, waited.
void record_key_moment() { key_moments.push_back({screen_dump(), dos_full_directory()}); }

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Both ends are included and the order is ascending, to compare directly with progress_marks(): 26
// to 53 gives the 28 columns of a full bar.
std::vector<int> columns_between(int first, int last) {
    std::vector<int> columns;
    for (int x = first; x <= last; ++x) columns.push_back(x);
    return columns;
}

// The DOS name as the converter receives it: directory C:\SOUND, slot 7 and WAV give
// C:\SOUND\07.WAV. The buffer cuts a result beyond 63 characters, so expected directories have to
// stay short.
std::string slot_name(const std::string& directory, int slot, const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s\\%02d.%s", directory.c_str(), slot, extension);
    return name;
}

// The log lines of runs 1 to count as the fake converter writes them.
// The host name of a slot file inside the tree.
std::string host_slot_name(const std::string& host_dir, int slot, const char* extension) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.%s", slot, extension);
    // An empty directory gives the bare name without a leading slash, which the extraction test
    // needs to build the lines of a directory listing.
    return host_dir.empty() ? std::string(name) : host_dir + "/" + name;
}

// Builds lines of the form working directory, bar, arguments. Slot 1 of an installation ends in
// "|1 -s C:\SOUND\01.WAV -q": the slot number is not padded, the number in the file name is. A
// count of 0 gives an empty list, which matches a converter that was not run.
std::vector<std::string> expected_runs(const std::string& host_dir, int count, const char* mode,
                                       const std::string& sound_dir, const char* extension) {
    std::vector<std::string> lines;
    for (int slot = 1; slot <= count; ++slot) {
        lines.push_back(host_dir + "|" + std::to_string(slot) + " " + mode + " " +
                        slot_name(sound_dir, slot, extension) + " -q");
    }
    return lines;
}

// Centres a title in the 38 columns inside the window frame, 22 to 59, leaning one column to the
// right. A title of 20 characters gets (38 - 20) / 2 + 1 = 10 spaces before it and 8 after. The
// title may have at most 37 characters; with 38 the unsigned count of trailing spaces would wrap.
std::string title_row(const char* title) {
    size_t length = std::strlen(title);
    size_t before = (38 - length) / 2 + 1;
    return std::string(before, ' ') + title + std::string(38 - before - length, ' ');
}

// Copies the raw cells, two bytes for each, so a comparison notices a changed colour as well as a
// changed character. The length is passed because a zero byte would otherwise end the string
// early.
std::string cells_copy() {
    return std::string(reinterpret_cast<const char*>(console_cells()), SCREEN_BYTES);
}

// C: is a scratch tree, current at C:\GAMES; C:\DOOM holds DOOM.WAD, C:\SOUND the
// slot files; the fake converter is on PATH.
class FlowTest : public ::testing::Test {
protected:
    // The order matters: the drives are mapped and the process stands in c/GAMES before dos_init()
    // runs, so that the program starts at C:\GAMES. Tests that set no directories rely on
    // init_menus() leaving C:\DOOM and C:\SOUND in the settings panel.
    void SetUp() override {
        ASSERT_TRUE(tree.make_dir("c/GAMES"));
        ASSERT_TRUE(tree.make_dir("c/SOUND"));
        ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", std::string(64000, 'W')));
        ASSERT_TRUE(tree.make_dir("bin"));
        env.map_drives({{'C', tree.path("c")}});
        // The system directories stay on PATH because the converters are shell scripts, and some
        // of them call ls or chmod.
        env.set("PATH", tree.path("bin") + ":/usr/bin:/bin");
        working_directory = std::make_unique<ScopedWorkingDirectory>(tree.path("c/GAMES"));
        ASSERT_TRUE(working_directory->ok());
        dos_init();
        init_menus();
        // These settings are globals that keep their values from one test to the next, so they are
        // put back to no backup and the registered version here.
        backup_wad = 0;
        registered_version = 1;
        key_moments.clear();
        ASSERT_TRUE(script_console_open());
        script_on_key_read(record_key_moment);
    }
    void TearDown() override {
        script_console_close();
        // The game file is the program's for its whole run: back to DOOM.WAD.
        env.unset(GAME_FILE_ENV);
        // The variable has to be unset before the choice is made again, or the name from the last
        // test would be chosen once more. The error text is not looked at.
        std::string ignored;
        choose_game_file(&ignored);
    }

    void queue_keys(const std::vector<int>& keys) { script_console_set_keys(keys); }
    // Replaces whatever script stands at bin/DMAUD.EXE, so a test can change the converter between
    // rows. A failed ASSERT leaves this helper and not the calling test, though the test is still
    // marked as failed.
    void install_fake(const FakeConverterBehaviour& behaviour = {}) {
        ASSERT_TRUE(write_fake_converter(tree.path("bin/DMAUD.EXE"), log_path(), behaviour));
    }
    // The directory is a host path inside the tree, such as c/SOUND, and both slot numbers are
    // included. Existing files are overwritten.
    void write_sound_files(const std::string& dir, int first, int last, const char* extension) {
        for (int slot = first; slot <= last; ++slot) {
            ASSERT_TRUE(tree.write_file(host_slot_name(dir, slot, extension), "sound"));
        }
    }
    // Writes straight into the settings panel, from which the operations take the directory,
    // without going through the screen. Text too long for the item is cut.
    void set_sound_directory(const char* text) {
        std::snprintf(settings_panel.items[PANEL_SOUND_DIR].text, MENU_TEXT_SIZE, "%s", text);
    }
    // The log grows with each converter run, so a test with several rows deletes the file between
    // them; otherwise it would compare the runs of earlier rows too.
    std::vector<std::string> runs() const { return read_log(log_path()); }
    std::string log_path() const { return tree.path("runs.log"); }
    std::string doom_host() const { return tree.path("c/DOOM"); }

    // Members are destroyed in reverse order: the working directory is put back first, then the
    // environment, and the tree goes last, when the process no longer stands inside it.
    TempTree tree;
    ScopedEnv env;
    std::unique_ptr<ScopedWorkingDirectory> working_directory;
};

TEST_F(FlowTest, InstallRunsEverySlotThenReportsSuccess) {
    struct Row {
        int registered;
        int slots;
    };
    // 61 files are present for both rows, so the 49 runs of the second row can come only from
    // registered_version and not from the files found.
    for (const Row& row : {Row{1, 61}, Row{0, 49}}) {
        SCOPED_TRACE("slots " + std::to_string(row.slots));
        registered_version = row.registered;
        unlink(log_path().c_str());
        key_moments.clear();
        install_fake();
        write_sound_files("c/SOUND", 1, 61, "WAV");
        // One key is enough, since the success box is the single place where the operation waits.
        queue_keys({' '});

        // The result is -1 once the operation has got past its checks, whether it then succeeds or
        // fails. 0 means that a missing file stopped it before it began, so -1 must not be read as
        // an error.
        EXPECT_EQ(install_sounds(), -1);
        EXPECT_EQ(runs(), expected_runs(doom_host(), row.slots, "-s", "C:\\SOUND", "WAV"));
        EXPECT_EQ(row_text(16, 22, 59), title_row("Installing Sounds..."));
        // The last slot marks column 53. Column 54 is the blank before the 100% label and would be
        // marked only by a progress of 100, which the slot loop does not reach.
        EXPECT_EQ(progress_marks(), columns_between(26, 53));
        EXPECT_EQ(cell_char(54, BAR_ROW), ' ');
        ASSERT_EQ(key_moments.size(), 1u);
        EXPECT_TRUE(contains(key_moments[0].screen, "Sound files installed!"));
        EXPECT_TRUE(contains(key_moments[0].screen, "Success"));
        EXPECT_EQ(key_moments[0].directory, "C:\\GAMES") << "back before the box";
        EXPECT_EQ(dos_full_directory(), "C:\\GAMES");
        EXPECT_FALSE(tree.exists("c/DOOM/DOOMWAD.BAK"));
        EXPECT_EQ(registered_version, row.registered);
    }
}

TEST_F(FlowTest, InstallWithBackupCopiesDoomWadFirst) {
    backup_wad = 1;
    install_fake();
    write_sound_files("c/SOUND", 1, 61, "WAV");
    queue_keys({' '});

    EXPECT_EQ(install_sounds(), -1);
    // DOOM.WAD is backed up as DOOMWAD.BAK. Other game files keep their own name and change only
    // the extension, which AnotherGameFileIsCheckedBackedUpAndNamed covers.
    EXPECT_EQ(tree.read_file("c/DOOM/DOOMWAD.BAK"), tree.read_file("c/DOOM/DOOM.WAD"));
    EXPECT_EQ(runs(), expected_runs(doom_host(), 61, "-s", "C:\\SOUND", "WAV"));
    // The installation's window replaced the backup's wholly: its title, and no mark
    // of the backup (which reached column 54 for 64000 bytes) is left.
    EXPECT_EQ(row_text(16, 22, 59), title_row("Installing Sounds..."));
    EXPECT_EQ(progress_marks(), columns_between(26, 53));
    EXPECT_EQ(row_text(BAR_ROW, 54, 58), " 100%");
    // The operation reads the setting and leaves it as the user chose it.
    EXPECT_EQ(backup_wad, 1);
}

// An SND file for slot 1 wins over a WAV file, slot 2 has no say, and case on disk does not
// matter. The extension found is then used, in capitals, for the whole run.
TEST_F(FlowTest, SlotOneDecidesTheExtension) {
    struct Row {
        std::vector<std::string> files;
        const char* extension;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {{"01.WAV", "01.SND"}, "SND"},
        {{"01.WAV", "02.SND"}, "WAV"},
        {{"01.SND"}, "SND"},
        {{"01.wav"}, "WAV"},
    };
    // clang-format on
    registered_version = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.files[0] + " " + row.extension);
        tree.make_dir("c/SOUND");
        for (const std::string& file : row.files)
            ASSERT_TRUE(tree.write_file("c/SOUND/" + file, "x"));
        unlink(log_path().c_str());
        install_fake();
        queue_keys({' '});

        EXPECT_EQ(install_sounds(), -1);
        // 49 runs are expected although at most two files exist: only slot 1 is looked for, and a
        // missing later file is left for the converter to deal with.
        EXPECT_EQ(runs(), expected_runs(doom_host(), 49, "-s", "C:\\SOUND", row.extension));
        // The files have to go before the next row. A 01.SND left from the first row would make
        // the second one choose SND instead of WAV.
        for (const std::string& file : row.files) unlink(tree.path("c/SOUND/" + file).c_str());
    }
}

// Sound directories of other forms reach the converter as they stand, while slot 1 is
// tested from where the program was started.
TEST_F(FlowTest, RelativeSoundDirectoryIsTestedBeforeTheSwitch) {
    // The file lies in C:\GAMES\SOUND and there is no C:\DOOM\SOUND. A test made after the switch
    // into C:\DOOM would not find slot 1 and would return 0.
    set_sound_directory("SOUND");
    ASSERT_TRUE(tree.write_file("c/GAMES/SOUND/01.WAV", "x"));
    registered_version = 0;
    install_fake();
    queue_keys({' '});

    EXPECT_EQ(install_sounds(), -1);
    // The converter runs in C:\DOOM and is handed SOUND\01.WAV as typed; the name is not turned
    // into a full path on the way.
    EXPECT_EQ(runs(), expected_runs(doom_host(), 49, "-s", "SOUND", "WAV"));
}

TEST_F(FlowTest, MissingFilesStopBeforeAnythingChanges) {
    struct Row {
        const char* name;
        bool extract;
        bool doom_wad;
        const char* sound_directory;
        const char* message;
    };
    // clang-format off
    const Row rows[] = {
        {"install without DOOM.WAD", false, false, "C:\\SOUND",
         "Cannot find DOOM.WAD in \"C:\\DOOM\"!"},
        {"install without slot 1", false, true, "C:\\SOUND",
         "Cannot find 01.WAV or 01.SND in \"C:\\SOUND\"!"},
        {"extract without DOOM.WAD", true, false, "C:\\NEWSOUND",
         "Cannot find DOOM.WAD in \"C:\\DOOM\"!"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row removes DOOM.WAD, so the second has to write it again, or it would stop
        // with the wrong message.
        if (row.doom_wad) {
            ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", "wad"));
        } else {
            unlink(tree.path("c/DOOM/DOOM.WAD").c_str());
        }
        // Slots 2 and 3 exist but slot 1 does not, which is enough to stop an installation.
        write_sound_files("c/SOUND", 2, 3, "WAV");
        set_sound_directory(row.sound_directory);
        // The backup is switched on so that the absence of DOOMWAD.BAK afterwards proves that the
        // checks come before the backup.
        backup_wad = 1;
        registered_version = 1;
        install_fake();
        key_moments.clear();
        queue_keys({' '});
        goto_xy(1, 1);
        // Some text has to be on the screen before the box opens, or a box that merely cleared its
        // place could pass the comparison below.
        write_text("main screen stand-in");
        const std::string before = cells_copy();

        EXPECT_EQ(row.extract ? extract_sounds() : install_sounds(), 0);
        ASSERT_EQ(key_moments.size(), 1u);
        EXPECT_TRUE(contains(key_moments[0].screen, row.message)) << key_moments[0].screen;
        EXPECT_TRUE(contains(key_moments[0].screen, "Can't Continue"));
        EXPECT_EQ(key_moments[0].directory, "C:\\GAMES");
        EXPECT_EQ(dos_full_directory(), "C:\\GAMES");
        // The box saves what lies beneath it and puts it back, characters and colours alike, once
        // the key is read.
        EXPECT_EQ(cells_copy(), before);
        EXPECT_TRUE(runs().empty());
        EXPECT_FALSE(tree.exists("c/DOOM/DOOMWAD.BAK"));
        // An extraction makes its sound directory only after DOOM.WAD has been found.
        EXPECT_FALSE(tree.exists("c/NEWSOUND"));
        EXPECT_TRUE(tree.exists("c/SOUND/02.WAV"));
        EXPECT_EQ(backup_wad, 1);
        EXPECT_EQ(registered_version, 1);
        EXPECT_STREQ(settings_panel.items[PANEL_DOOM_DIR].text, "C:\\DOOM");
        EXPECT_STREQ(settings_panel.items[PANEL_SOUND_DIR].text, row.sound_directory);
    }
}

TEST_F(FlowTest, FailedRunStopsWithFatalErrorBeforeTheReturn) {
    struct Row {
        const char* name;
        bool extract;
        bool converter_present;
        // Handed to the fake converter as the slot at which it fails. The row without a converter
        // has no use for it.
        int fail_slot;
        // Counts the failing run too, because the fake converter writes its log line before it
        // fails.
        size_t runs;
        // A slot is marked before its converter runs, so column 26 is marked even when no
        // converter exists. By slot 5 of 61 the bar has reached column 27.
        std::vector<int> marks;
    };
    // clang-format off
    const Row rows[] = {
        {"install fails at slot 5", false, true, 5, 5, {26, 27}},
        {"install without a converter", false, false, 0, 0, {26}},
        {"extract fails at slot 5", true, true, 5, 5, {26, 27}},
        {"extract fails at slot 1", true, true, 1, 1, {26}},
    };
    // clang-format on
    write_sound_files("c/SOUND", 1, 61, "WAV");
    // The sound files are written once, before the loop, so the installation rows have to come
    // first. An extraction deletes the slot files before its first run, and an installation after
    // it would stop for want of slot 1.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        unlink(log_path().c_str());
        // Takes away the converter of the row before, so that the row without one really has none
        // on PATH.
        unlink(tree.path("bin/DMAUD.EXE").c_str());
        // The three values are the exit status, the signal to die by, with 0 for none, and the
        // slot at which to fail.
        if (row.converter_present) install_fake({1, 0, row.fail_slot});
        key_moments.clear();
        queue_keys({' '});

        EXPECT_EQ(row.extract ? extract_sounds() : install_sounds(), -1);
        std::vector<std::string> expected = expected_runs(
            doom_host(), static_cast<int>(row.runs), row.extract ? "-e" : "-s", "C:\\SOUND", "WAV");
        EXPECT_EQ(runs(), expected);
        EXPECT_EQ(progress_marks(), row.marks);
        ASSERT_EQ(key_moments.size(), 1u);
        EXPECT_TRUE(
            contains(key_moments[0].screen, "Error executing DMAUD.EXE program - must be in PATH"));
        EXPECT_TRUE(contains(key_moments[0].screen, "FATAL ERROR"));
        // On a failure the box appears while the program is still in the DOOM directory, unlike
        // the success box, which follows the return.
        EXPECT_EQ(key_moments[0].directory, "C:\\DOOM") << "the return follows the key";
        EXPECT_EQ(dos_full_directory(), "C:\\GAMES");
    }
}

// One operation looks the converter up once: a copy that appears in the DOOM directory,
// which the lookup tries first, while the operation runs is not taken up by later slots.
TEST_F(FlowTest, EverySlotRunsTheConverterFoundAsTheLoopStarts) {
    for (bool extract : {false, true}) {
        SCOPED_TRACE(extract ? "extraction" : "installation");
        unlink(log_path().c_str());
        // The copy left by the installation has to be removed, or the extraction would rightly
        // find it at its one lookup and log "doom" lines.
        unlink(tree.path("c/DOOM/DMAUD.EXE").c_str());
        write_sound_files("c/SOUND", 1, 61, "WAV");
        // Each run logs its slot and leaves a converter of its own in the DOOM directory.
        ASSERT_TRUE(tree.write_script("bin/DMAUD.EXE",
                                      "echo \"bin $1\" >> '" + log_path() +
                                          "'\n"
                                          "printf '#!/bin/sh\\necho \"doom $1\" >> %s\\n' '" +
                                          log_path() + "' > DMAUD.EXE\nchmod +x DMAUD.EXE\n"));
        queue_keys({' '});

        EXPECT_EQ(extract ? extract_sounds() : install_sounds(), -1);
        // A line that starts with "doom" would mean that the converter was looked up again after
        // the first run had planted its copy.
        std::vector<std::string> expected;
        for (int slot = 1; slot <= 61; ++slot) expected.push_back("bin " + std::to_string(slot));
        EXPECT_EQ(runs(), expected);
        // Without the planted copy the list above would match even if every slot did its own
        // lookup, so the test has to show that the trap was set.
        ASSERT_TRUE(tree.exists("c/DOOM/DMAUD.EXE")) << "the copy was left where it is looked for";
    }
}

TEST_F(FlowTest, FailedBackupStopsBeforeAnySlot) {
    backup_wad = 1;
    install_fake();
    write_sound_files("c/SOUND", 1, 61, "WAV");
    ASSERT_TRUE(tree.make_dir("c/DOOM/DOOMWAD.BAK"));  // cannot be replaced by a file
    queue_keys({' '});

    EXPECT_EQ(install_sounds(), -1);
    // The converter and all slot files are in place, so an empty log can only mean that the failed
    // backup ended the operation.
    EXPECT_TRUE(runs().empty());
    ASSERT_EQ(key_moments.size(), 1u);
    EXPECT_TRUE(contains(key_moments[0].screen, "Error backing up DOOM.WAD (disk full?)"));
    EXPECT_TRUE(contains(key_moments[0].screen, "FATAL ERROR"));
    EXPECT_EQ(key_moments[0].directory, "C:\\DOOM");
    EXPECT_EQ(dos_full_directory(), "C:\\GAMES");
    EXPECT_EQ(row_text(16, 22, 59), title_row("Backing Up DOOM.WAD..."));
    // The backup window is open, as its title shows, but the failure comes before its first mark
    // is drawn.
    EXPECT_TRUE(progress_marks().empty());
}

// Another game file named by the setting: looked for, backed up to its own NAME.BAK and
// named in every box and title, each whole within its room, up to the longest name and
// the longest DOOM directory; found without regard to case.
TEST_F(FlowTest, AnotherGameFileIsCheckedBackedUpAndNamed) {
    struct Row {
        // Given in lower case, while the screen shows the name in capitals. The first row also has
        // the file in lower case on disk, the second in capitals, so the search has to match
        // either.
        const char* setting;
        const char* doom_directory;
        const char* host_directory;
        const char* host_file;  // the game file as it stands on disk
        const char* name;       // as the screen names it
        const char* backup;     // the backup's host name
    };
    // clang-format off
    const Row rows[] = {
        {"freedoom2.wad", "C:\\DOOM", "c/DOOM", "freedoom2.wad", "FREEDOOM2.WAD", "FREEDOOM2.BAK"},
        {"abcdefghijkl.abc", "C:\\ABCDEFGHIJ\\KLMNOPQRSTU", "c/ABCDEFGHIJ/KLMNOPQRSTU",
         "ABCDEFGHIJKL.ABC", "ABCDEFGHIJKL.ABC", "ABCDEFGHIJKL.BAK"},
    };
    // clang-format on
    write_sound_files("c/SOUND", 1, 61, "WAV");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        env.set(GAME_FILE_ENV, row.setting);
        std::string error;
        // The choice is read from the environment, so the variable is set first. It then holds for
        // the operations below until the next choice.
        ASSERT_TRUE(choose_game_file(&error)) << error;
        std::snprintf(settings_panel.items[PANEL_DOOM_DIR].text, MENU_TEXT_SIZE, "%s",
                      row.doom_directory);
        const std::string host_directory = row.host_directory;
        const std::string game = host_directory + "/" + row.host_file;
        ASSERT_TRUE(tree.make_dir(host_directory));
        const std::string name = row.name;

        // Missing: the box names it, and nothing runs.
        install_fake();
        key_moments.clear();
        queue_keys({' ', ' '});
        // In the first row C:\DOOM still holds the DOOM.WAD from SetUp, so the box also proves
        // that the program does not fall back on that file.
        EXPECT_EQ(install_sounds(), 0);
        EXPECT_EQ(extract_sounds(), 0);
        ASSERT_EQ(key_moments.size(), 2u);
        for (const KeyMoment& moment : key_moments) {
            EXPECT_TRUE(contains(moment.screen,
                                 "Cannot find " + name + " in \"" + row.doom_directory + "\"!"))
                << moment.screen;
        }
        EXPECT_TRUE(runs().empty());

        // A backup that fails: its window and its box name the game file.
        ASSERT_TRUE(tree.write_file(game, std::string(40000, 'G')));
        // A directory that has the backup's name cannot be replaced by a file, which makes the
        // backup fail without filling a disk.
        ASSERT_TRUE(tree.make_dir(host_directory + "/" + row.backup));
        backup_wad = 1;
        key_moments.clear();
        queue_keys({' '});
        EXPECT_EQ(install_sounds(), -1);
        // The longest name makes a title of 30 characters, which leaves 5 spaces before it and 3
        // after it inside the window.
        EXPECT_EQ(row_text(16, 22, 59), title_row(("Backing Up " + name + "...").c_str()));
        ASSERT_EQ(key_moments.size(), 1u);
        EXPECT_TRUE(contains(key_moments[0].screen, "Error backing up " + name + " (disk full?)"))
            << key_moments[0].screen;
        EXPECT_TRUE(runs().empty());
        // The directory has to go before the backup can succeed. rmdir works only on an empty
        // directory, so this also shows that nothing was put inside it.
        ASSERT_EQ(rmdir(tree.path(host_directory + "/" + row.backup).c_str()), 0);

        // The backup made under its own name beside the game file, then every slot.
        key_moments.clear();
        queue_keys({' '});
        EXPECT_EQ(install_sounds(), -1);
        EXPECT_EQ(tree.read_file(host_directory + "/" + row.backup), tree.read_file(game));
        EXPECT_FALSE(tree.exists(host_directory + "/DOOMWAD.BAK"));
        EXPECT_EQ(runs(), expected_runs(tree.path(host_directory), 61, "-s", "C:\\SOUND", "WAV"));
        ASSERT_EQ(key_moments.size(), 1u);
        EXPECT_TRUE(contains(key_moments[0].screen, "Sound files installed!"));
        // The next row starts with the missing-file checks, which expect an empty log.
        backup_wad = 0;
        unlink(log_path().c_str());
    }
}

TEST_F(FlowTest, ExtractionDeletesTheSlotsThenRunsEach) {
    struct Row {
        int registered;
        int slots;
    };
    for (const Row& row : {Row{1, 61}, Row{0, 49}}) {
        SCOPED_TRACE("slots " + std::to_string(row.slots));
        registered_version = row.registered;
        unlink(log_path().c_str());
        key_moments.clear();
        // Slot 62 lies beyond both slot counts, so its file has to survive. With 49 slots the
        // files 50 to 61 have to survive as well.
        write_sound_files("c/SOUND", 1, 62, "WAV");
        ASSERT_TRUE(tree.write_file("c/SOUND/01.SND", "raw"));
        // A converter that also records, on its first run, which files are left.
        const std::string listing = tree.path("listing.txt");
        // The script writes its listing only when none exists, so the one from the row before has
        // to be removed first.
        unlink(listing.c_str());
        ASSERT_TRUE(tree.write_script(
            "bin/DMAUD.EXE", "[ -e '" + listing + "' ] || ls '" + tree.path("c/SOUND") + "' > '" +
                                 listing + "'\n" + "printf '%s|%s\\n' \"$(pwd -P)\" \"$*\" >> '" +
                                 log_path() + "'\n"));
        queue_keys({' '});

        EXPECT_EQ(extract_sounds(), -1);
        EXPECT_EQ(runs(), expected_runs(doom_host(), row.slots, "-e", "C:\\SOUND", "WAV"));
        std::string left;
        for (int slot = row.slots + 1; slot <= 62; ++slot)
            left += host_slot_name("", slot, "WAV") + "\n";
        // The listing dates from the first run, so it proves that the WAV files of all slots in
        // use were deleted before any slot was extracted. 01.SND stays because only the WAV names
        // are cleared, and ls sorts it first.
        EXPECT_EQ(tree.read_file("listing.txt"), "01.SND\n" + left);
        EXPECT_EQ(row_text(16, 22, 59), title_row("Extracting Sounds..."));
        EXPECT_EQ(progress_marks(), columns_between(26, 53));
        ASSERT_EQ(key_moments.size(), 1u);
        EXPECT_TRUE(contains(key_moments[0].screen, "Sound files extracted!"));
        EXPECT_TRUE(contains(key_moments[0].screen, "Success"));
        EXPECT_EQ(key_moments[0].directory, "C:\\GAMES");
        EXPECT_EQ(tree.read_file("c/SOUND/62.WAV"), "sound");
    }
}

TEST_F(FlowTest, ExtractionMakesTheSoundDirectoryWhereTheProgramStarted) {
    struct Row {
        const char* sound_directory;
        const char* created;      // host directory made, "" when none
        const char* not_created;  // host directory that must not appear, "" when none
    };
    // clang-format off
    const Row rows[] = {
        {"C:\\NEWSOUND", "c/NEWSOUND", ""},
        {"SOUND", "c/GAMES/SOUND", "c/DOOM/SOUND"},
        {"C:\\NEW\\SOUND", "", "c/NEW"},
    };
    // clang-format on
    registered_version = 0;
    // A relative directory is made under C:\GAMES, before the switch. With two missing levels, as
    // in C:\NEW\SOUND, nothing is made, yet the operation goes on and leaves it to the converter
    // to succeed or fail.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sound_directory);
        set_sound_directory(row.sound_directory);
        unlink(log_path().c_str());
        install_fake();
        queue_keys({' '});

        EXPECT_EQ(extract_sounds(), -1);
        if (row.created[0] != '\0') {
            EXPECT_TRUE(tree.exists(row.created));
        }
        if (row.not_created[0] != '\0') {
            EXPECT_FALSE(tree.exists(row.not_created));
        }
        EXPECT_EQ(runs(), expected_runs(doom_host(), 49, "-e", row.sound_directory, "WAV"));
    }
}

TEST_F(FlowTest, RelativeSoundDirectoryIsClearedInsideTheDoomDirectory) {
    set_sound_directory("SOUND");
    registered_version = 0;
    // The same relative name exists in both places with different contents. Deleting happens after
    // the switch, so the copy under C:\DOOM goes and the one under C:\GAMES stays.
    ASSERT_TRUE(tree.write_file("c/DOOM/SOUND/01.WAV", "old"));
    ASSERT_TRUE(tree.write_file("c/GAMES/SOUND/01.WAV", "kept"));
    install_fake();
    queue_keys({' '});

    EXPECT_EQ(extract_sounds(), -1);
    EXPECT_FALSE(tree.exists("c/DOOM/SOUND/01.WAV"));
    EXPECT_EQ(tree.read_file("c/GAMES/SOUND/01.WAV"), "kept");
}

TEST_F(FlowTest, EscLeavesTheScreenAsItWas) {
    // Fills the rows above the help line, so a part of the submenu that was not put back would
    // show.
    for (int y = 1; y <= SCREEN_ROWS - 1; ++y) {
        goto_xy(1, y);
        write_text("underneath the submenu, row after row, all across the screen ........");
    }
    const std::string before = cells_copy();
    install_fake();
    queue_keys({KEY_ESC});

    EXPECT_EQ(choose_action(), 0);
    // Everything but the help line, which keeps the submenu's help text.
    const size_t above_help_line = (SCREEN_ROWS - 1) * SCREEN_COLUMNS * 2;
    EXPECT_EQ(cells_copy().substr(0, above_help_line), before.substr(0, above_help_line));
    ASSERT_EQ(key_moments.size(), 1u);
    // The submenu as it waited: its title and both entries inside the brown window.
    const std::string& menu_screen = key_moments[0].screen;
    EXPECT_TRUE(contains(menu_screen, "Install/Extract"));
    EXPECT_TRUE(contains(menu_screen, "Install new sounds"));
    EXPECT_TRUE(contains(menu_screen, "Extract current sounds"));
    EXPECT_TRUE(runs().empty());
}

TEST_F(FlowTest, SubmenuRunsTheChosenOperation) {
    struct Row {
        // The last key answers the result box; those before it are read by the submenu.
        std::vector<int> keys;
        const char* mode;
        const char* help;
        const char* message;
    };
    // clang-format off
    const Row rows[] = {
        {{KEY_ENTER, ' '}, "-s", "Copy sounds from sound directory to DOOM program",
         "Sound files installed!"},
        {{KEY_DOWN, KEY_ENTER, ' '}, "-e", "Extract DOOM sounds to your sound directory",
         "Sound files extracted!"},
    };
    // clang-format on
    registered_version = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        write_sound_files("c/SOUND", 1, 49, "WAV");
        unlink(log_path().c_str());
        install_fake();
        key_moments.clear();
        queue_keys(row.keys);

        EXPECT_EQ(choose_action(), -1);
        EXPECT_EQ(runs(), expected_runs(doom_host(), 49, row.mode, "C:\\SOUND", "WAV"));
        // The submenu's own key reads are recorded as well, one or two of them depending on the
        // row, so the result box is the last entry.
        const KeyMoment& box = key_moments.back();
        EXPECT_TRUE(contains(box.screen, row.message));
        // The help line starts at column 3 and outlives the submenu. The 43 characters of the
        // extraction's text end at column 45.
        EXPECT_EQ(row_text(25, 3, 2 + static_cast<int>(std::strlen(row.help))), row.help);
        // The submenu was gone before the operation drew anything.
        EXPECT_FALSE(contains(box.screen, "Install new sounds"));
    }
}

TEST_F(FlowTest, SubmenuAlwaysOpensOnInstall) {
    // DOOM.WAD present but no slot 1 file: an installation stops at once, an
    // extraction would run.
    install_fake();
    // Leaves the submenu with the extraction selected, so that the second opening would start
    // there if the selection were remembered.
    queue_keys({KEY_DOWN, KEY_ESC});
    EXPECT_EQ(choose_action(), 0);

    key_moments.clear();
    queue_keys({KEY_ENTER, ' '});
    const std::string before = cells_copy();
    // The 0 of the stopped installation is passed on by the submenu, the same value that Esc
    // gives. An extraction would have run the converter and returned -1.
    EXPECT_EQ(choose_action(), 0);
    // The box put back the main screen, not the submenu: that was gone before the box.
    const size_t above_help_line = (SCREEN_ROWS - 1) * SCREEN_COLUMNS * 2;
    EXPECT_EQ(cells_copy().substr(0, above_help_line), before.substr(0, above_help_line));
    // One key was read by the submenu and one by the box, so the box is the second entry.
    ASSERT_EQ(key_moments.size(), 2u);
    EXPECT_TRUE(contains(key_moments[1].screen, "Cannot find 01.WAV or 01.SND in \"C:\\SOUND\"!"));
    EXPECT_FALSE(contains(key_moments[1].screen, "Install/Extract"));
    EXPECT_TRUE(runs().empty());
}

}  // namespace
