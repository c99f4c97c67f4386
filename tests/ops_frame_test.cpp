// The operation frame: the progress window and its bar, the switch into the DOOM
// directory and back on a two-drive tree, and converter runs against a recording fake.
#include "ops/converter_runs.h"
#include "ops/doom_directory.h"
#include "ops/game_file_check.h"
#include "ops/messages.h"
#include "ops/progress.h"
#include "ui/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "tests/support/script_console.h"
#include "tests/support/temp_tree.h"
#include "ui/console.h"
#include "ui/menu.h"

namespace {

constexpr int BAR_ROW = 19;
constexpr int MARK_ATTR = 0x4B;  // light cyan on red

// The directory as the host system sees it, to check that the process itself moved and not just
// the DOS view of it. It is empty when getcwd fails, which matches no expected path.
std::string host_working_directory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

void set_doom_directory(const char* text) {
    snprintf(settings_panel.items[PANEL_DOOM_DIR].text, MENU_TEXT_SIZE, "%s", text);
}

// Drives C: and D: in a scratch tree, C: current at C:\GAMES, the fake converter on PATH.
class FrameTest : public ::testing::Test {
protected:
    // A DOOM directory exists at C:\DOOM, C:\GAMES\DOOM and D:\DOOM, so the absolute, relative and
    // other-drive forms each lead to a different place and cannot be confused.
    void SetUp() override {
        ASSERT_TRUE(tree.make_dir("c/GAMES/DOOM"));
        ASSERT_TRUE(tree.make_dir("c/DOOM"));
        ASSERT_TRUE(tree.make_dir("d/DOOM"));
        ASSERT_TRUE(tree.make_dir("bin"));
        env.map_drives({{'C', tree.path("c")}, {'D', tree.path("d")}});
        env.set("PATH", tree.path("bin") + ":/usr/bin:/bin");
        working_directory = std::make_unique<ScopedWorkingDirectory>(tree.path("c/GAMES"));
        ASSERT_TRUE(working_directory->ok());
        dos_init();
        init_menus();
        registered_version = 1;
        backup_wad = 0;
        script_console_open();
    }
    void TearDown() override { script_console_close(); }

    std::string log_path() const { return tree.path("runs.log"); }

    TempTree tree;
    ScopedEnv env;
    std::unique_ptr<ScopedWorkingDirectory> working_directory;
};

TEST_F(FrameTest, ProgressWindowHasTitleLabelsAndAnEmptyBar) {
    open_progress("Installing Sounds...");

    // The frame runs from column 21, row 15 to column 60, row 21, with the upper left and lower
    // right corners of a single line box. That leaves columns 22 to 59, 38 in all, for the
    // contents.
    EXPECT_EQ(cell_char(21, 15), 0xDA);
    EXPECT_EQ(cell_char(60, 21), 0xD9);
    EXPECT_EQ(cell_attr(21, 15), 0x4C);
    EXPECT_EQ(row_text(16, 22, 59),
              std::string(10, ' ') + "Installing Sounds..." + std::string(8, ' '));
    for (int row : {18, 20})
        EXPECT_EQ(row_text(row, 22, 59), std::string(38, ' ')) << "row " << row;

    EXPECT_EQ(row_text(BAR_ROW, 23, 25), "0% ");
    // The bar is 28 cells of light shade, 26 to 53, between the labels 0% and 100%.
    EXPECT_EQ(row_text(BAR_ROW, 26, 53), std::string(PROGRESS_CELLS, '\xB0'));
    EXPECT_EQ(row_text(BAR_ROW, 54, 58), " 100%");
    for (int x = 23; x <= 58; ++x) {
        int expected = (x >= 26 && x <= 53) ? 0x47 : 0x4E;
        EXPECT_EQ(cell_attr(x, BAR_ROW), expected) << "column " << x;
    }
    // Opening the window leaves the colour of the marks as the current one, ready for the first
    // mark.
    EXPECT_EQ(console_attribute(), MARK_ATTR);
}

TEST_F(FrameTest, EachPercentMarksItsColumn) {
    struct Row {
        int16_t percent;
        int column;
    };
    // The columns fit 26 + percent * 28 / 100 in whole numbers: 3 gives 84 / 100 = 0 and stays at
    // 26, 4 gives 112 / 100 = 1, and 99 gives 27, column 53. 100 gives 28, one column past the
    // shaded bar, on the blank before the 100% label.
    const Row rows[] = {{0, 26}, {3, 26}, {4, 27}, {50, 40}, {99, 53}, {100, 54}};
    for (const Row& row : rows) {
        // Opened anew for each row, because marks stay and the list would otherwise hold those of
        // earlier rows.
        open_progress("Installing Sounds...");
        show_progress(row.percent);
        EXPECT_EQ(progress_marks(), std::vector<int>{row.column}) << "percent " << row.percent;
        EXPECT_EQ(cell_attr(row.column, BAR_ROW), MARK_ATTR) << "percent " << row.percent;
    }
}

TEST_F(FrameTest, MarksStayAndRepeatsChangeNothing) {
    open_progress("Extracting Sounds...");
    show_progress(50);
    show_progress(0);
    // 1 percent falls on column 26, which is marked already, so the list does not change.
    show_progress(1);
    EXPECT_EQ(progress_marks(), (std::vector<int>{26, 40}));
    // The cells between two marks keep their shading: a jump from 0 to 50 percent does not fill
    // the gap.
    EXPECT_EQ(row_text(BAR_ROW, 27, 39), std::string(13, '\xB0'));
}

// The work a mark measures may block for long (the backup's final flush to disk): each
// mark reaches the terminal at once, not a frame later; a repeat sends nothing.
TEST_F(FrameTest, EachNewMarkIsHandedToTheTerminalAtOnce) {
    open_progress("Backing Up DOOM.WAD...");
    const int before = script_flush_count();
    show_progress(0);
    EXPECT_EQ(script_flush_count(), before + 1) << "the window and the first mark";
    // Both 0 and 1 percent fall on column 26, so there is nothing new to send.
    show_progress(1);
    EXPECT_EQ(script_flush_count(), before + 1) << "a mark already there";
    show_progress(50);
    EXPECT_EQ(script_flush_count(), before + 2) << "a new mark";
}

TEST_F(FrameTest, SlotCountFollowsTheGameVersion) {
    registered_version = 1;
    EXPECT_EQ(slot_count(), 61);
    registered_version = 0;
    EXPECT_EQ(slot_count(), 49);
}

// Where the switch leads and where the return lands, for DOOM directories of each form.
TEST_F(FrameTest, EnterAndRestoreDirectoryPerDrive) {
    struct Row {
        const char* doom_directory;
        const char* d_current_before;  // D:'s own current directory beforehand
        const char* during;            // full form while inside
        const char* host_during;       // the process's working directory while inside
        const char* d_current_after;   // D:'s own current directory afterwards
    };
    // clang-format off
    const Row rows[] = {
        {"D:\\DOOM", "D:\\", "D:\\DOOM", "d/DOOM", "D:\\DOOM"},
        {"\\DOOM", "D:\\", "C:\\DOOM", "c/DOOM", "D:\\"},
        {"DOOM", "D:\\", "C:\\GAMES\\DOOM", "c/GAMES/DOOM", "D:\\"},
        {"D:", "D:\\DOOM", "D:\\DOOM", "d/DOOM", "D:\\DOOM"},
        {"D:\\MISSING", "D:\\DOOM", "D:\\DOOM", "d/DOOM", "D:\\DOOM"},
        {"C:\\MISSING", "D:\\", "C:\\GAMES", "c/GAMES", "D:\\"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.doom_directory);
        // Every row starts afresh with C: current at C:\GAMES.
        ASSERT_EQ(chdir(tree.path("c/GAMES").c_str()), 0);
        // The last row ended with D: as the current drive. Changing the host directory and calling
        // dos_init() again make C:\GAMES current once more.
        dos_init();
        // Sets the directory that D: remembers without making D: the current drive, as the next
        // check confirms.
        ASSERT_EQ(dos_change_directory(row.d_current_before), 0);
        ASSERT_EQ(dos_full_directory(), "C:\\GAMES");
        set_doom_directory(row.doom_directory);

        SavedDirectory saved;
        enter_doom_directory(&saved);
        // Drives count from 0 for A:, so C: is 2 and D: is 3.
        EXPECT_EQ(saved.drive, 2);
        EXPECT_STREQ(saved.path, "C:\\GAMES");
        // The drive and the directory are changed separately. With D:\MISSING the drive still
        // changes and the program stands in D:\DOOM, the directory D: remembered; with C:\MISSING
        // it stays in C:\GAMES. Neither is reported as an error.
        EXPECT_EQ(dos_full_directory(), row.during);
        EXPECT_EQ(host_working_directory(), tree.path(row.host_during));

        restore_directory(&saved);
        EXPECT_EQ(dos_get_drive(), 2);
        EXPECT_EQ(dos_full_directory(), "C:\\GAMES");
        EXPECT_EQ(host_working_directory(), tree.path("c/GAMES"));
        // A drive's remembered directory can be read here only by making that drive current.
        ASSERT_EQ(dos_set_drive(3), 0);
        EXPECT_EQ(dos_full_directory(), row.d_current_after);
    }
}

TEST_F(FrameTest, ConverterGetsItsArgumentsInTheCurrentDirectory) {
    ASSERT_TRUE(write_fake_converter(tree.path("bin/DMAUD.EXE"), log_path()));
    set_doom_directory("C:\\DOOM");
    SavedDirectory saved;
    enter_doom_directory(&saved);

    // The caller gives the slot, the mode and the file, and run_converter adds -q. The file name
    // passes through unchanged, with its backslashes, whether full or relative.
    EXPECT_EQ(run_converter(7, "-s", "C:\\SOUND\\07.WAV"), 0);
    EXPECT_EQ(run_converter(61, "-e", "SOUND\\61.WAV"), 0);
    EXPECT_EQ(read_log(log_path()),
              (std::vector<std::string>{tree.path("c/DOOM") + "|7 -s C:\\SOUND\\07.WAV -q",
                                        tree.path("c/DOOM") + "|61 -e SOUND\\61.WAV -q"}));
    // The terminal went to each child and came back.
    EXPECT_EQ(script_suspend_count(), 2);
    restore_directory(&saved);
}

TEST_F(FrameTest, CopyInTheCurrentDirectoryWinsOverPath) {
    const std::string local_log = tree.path("local.log");
    ASSERT_TRUE(write_fake_converter(tree.path("bin/DMAUD.EXE"), log_path()));
    // Each copy writes to its own log, so the logs tell which of the two was run.
    ASSERT_TRUE(write_fake_converter(tree.path("c/DOOM/DMAUD.EXE"), local_log));
    set_doom_directory("C:\\DOOM");
    SavedDirectory saved;
    enter_doom_directory(&saved);

    EXPECT_EQ(run_converter(1, "-s", "C:\\SOUND\\01.WAV"), 0);
    EXPECT_EQ(read_log(local_log).size(), 1u);
    EXPECT_TRUE(read_log(log_path()).empty());
    restore_directory(&saved);
}

TEST_F(FrameTest, EveryUnsuccessfulRunIsAFailure) {
    struct Row {
        const char* name;
        // The values are exit status, signal and failing slot. A slot of 0 makes the fake fail
        // whatever slot it is given, here slot 3.
        FakeConverterBehaviour behaviour;
    };
    // clang-format off
    const Row rows[] = {
        {"exit 1", {1, 0, 0}},
        {"exit 255", {255, 0, 0}},
        {"killed by SIGTERM", {0, SIGTERM, 0}},
        {"ended by a break", {0, SIGINT, 0}},
        {"killed by SIGKILL", {0, SIGKILL, 0}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(write_fake_converter(tree.path("bin/DMAUD.EXE"), log_path(), row.behaviour));
        unlink(log_path().c_str());
        // The exit status or signal is not passed on: 1, 255 and each signal all become -1, and a
        // break that ends the converter does not end the program.
        EXPECT_EQ(run_converter(3, "-s", "C:\\SOUND\\03.WAV"), -1);
        EXPECT_EQ(read_log(log_path()).size(), 1u);  // it did run
    }
}

TEST_F(FrameTest, MissingConverterIsAFailure) {
    // SetUp leaves bin empty and C:\GAMES holds no converter. A program that cannot be started
    // gives the same -1 as one that fails, so callers cannot tell the two apart.
    EXPECT_EQ(run_converter(1, "-s", "C:\\SOUND\\01.WAV"), -1);
}

}  // namespace
