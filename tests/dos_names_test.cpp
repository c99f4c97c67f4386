// DOS names against a scratch tree: drive map, case-blind lookup, the current drive
// and each drive's own current directory, and the working directory following them.
#include "platform/dos_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace {

constexpr int DRIVE_C = 2;
constexpr int DRIVE_D = 3;
constexpr int DRIVE_Q = 16;
constexpr int DRIVE_Z = 25;

std::string working_directory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// C: and D: on two folders of the tree; C: current at \GAMES.
class DosNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* dir : {"c/games/sub", "c/games/mixedCase", "c/doom", "c/case", "d/DOOM"})
            ASSERT_TRUE(tree.make_dir(dir));
        ASSERT_TRUE(tree.write_file("c/doom/doom.wad", "IWAD"));
        ASSERT_TRUE(tree.write_file("c/case/Sound.wav", "upper"));
        ASSERT_TRUE(tree.write_file("c/case/sound.WAV", "lower"));
        ASSERT_TRUE(tree.write_file("c/case/\xc3\xa9t\xc3\xa9", "accented"));
        env.map_drives({{'C', tree.path("c")}, {'D', tree.path("d")}});
        enter("c/games");
    }

    // Starts the DOS layer afresh with the working directory inside the tree.
    void enter(const std::string& relative) {
        cwd.reset();
        cwd = std::make_unique<ScopedWorkingDirectory>(tree.path(relative));
        ASSERT_TRUE(cwd->ok()) << relative;
        dos_init();
    }

    TempTree tree;
    ScopedEnv env;
    std::unique_ptr<ScopedWorkingDirectory> cwd;
};

TEST_F(DosNamesTest, HostPathOfNames) {
    struct Case {
        const char* name;
        const char* expected;  // relative to the tree; nullptr when the name is refused
    };
    // clang-format off
  const Case cases[] = {
      {"C:\\DOOM\\DOOM.WAD", "c/doom/doom.wad"},
      {"c:/doom/doom.wad", "c/doom/doom.wad"},
      {"C:\\\\DOOM//.\\DOOM.WAD", "c/doom/doom.wad"},
      {"DOOM.WAD", "c/games/DOOM.WAD"},
      {"SUB\\X.WAV", "c/games/sub/X.WAV"},
      {"..\\DOOM\\DOOM.WAD", "c/doom/doom.wad"},
      {"\\..\\..\\DOOM", "c/doom"},
      {"C:..\\..\\..", "c"},
      {"C:", "c/games"},
      {"D:", "d"},
      {"d:\\", "d"},
      {"D:doom\\", "d/DOOM"},
      {"D:\\Doom\\NEW.WAV", "d/DOOM/NEW.WAV"},
      {"C:\\NOWHERE\\FILE", "c/NOWHERE/FILE"},
      {"C:\\CASE\\SOUND.WAV", "c/case/Sound.wav"},
      {"C:\\CASE\\sound.WAV", "c/case/sound.WAV"},
      {"C:\\CASE\\sound.wav", "c/case/Sound.wav"},
      {"C:\\CASE\\\xc3\xa9T\xc3\xa9", "c/case/\xc3\xa9t\xc3\xa9"},
      {"C:\\CASE\\\xc3\x89T\xc3\x89", "c/case/\xc3\x89T\xc3\x89"},
      {"Q:\\FILE", nullptr},
      {"q:", nullptr},
      {"", nullptr},
  };
    // clang-format on
    for (const Case& c : cases) {
        std::string host;
        bool ok = dos_host_path(c.name, &host);
        if (c.expected == nullptr) {
            EXPECT_FALSE(ok) << c.name;
        } else {
            EXPECT_TRUE(ok) << c.name;
            EXPECT_EQ(host, tree.path(c.expected)) << c.name;
        }
    }
    std::string host;
    EXPECT_FALSE(dos_host_path(nullptr, &host));
}

// A name far longer than any the system takes is resolved in one pass over it: each part
// costs its own length, not that of the whole name again (which took hours for this
// one), and ".." cuts back exactly what its part added.
TEST_F(DosNamesTest, VeryLongNamesResolveInOnePass) {
    constexpr int DEPTH = 1000000;
    std::string deep = "C:\\", expected = tree.path("c");
    for (int i = 0; i < DEPTH; ++i) deep += "A\\";
    expected.reserve(expected.size() + 2 * DEPTH);
    for (int i = 0; i < DEPTH; ++i) expected += "/A";
    std::string back = deep;
    for (int i = 0; i < DEPTH; ++i) back += "..\\";
    back += "DOOM\\DOOM.WAD";
    struct Case {
        const char* row;
        const std::string& name;
        std::string expected;
    };
    const Case cases[] = {
        {"a million parts deep", deep, expected},
        {"down and back up to the root", back, tree.path("c/doom/doom.wad")},
    };
    for (const Case& c : cases) {
        std::string host;
        ASSERT_TRUE(dos_host_path(c.name.c_str(), &host)) << c.row;
        EXPECT_TRUE(host == c.expected) << c.row << ": " << host.substr(0, 200);
    }
}

TEST_F(DosNamesTest, StartingDriveAndDirectory) {
    ASSERT_EQ(symlink(tree.path("c").c_str(), tree.path("link-to-c").c_str()), 0);
    ASSERT_TRUE(tree.make_dir("d/DOOM/maps"));
    ASSERT_TRUE(tree.make_dir("outside/doom"));
    ASSERT_EQ(symlink(tree.path("outside/doom").c_str(), tree.path("c/linked").c_str()), 0);
    struct Case {
        const char* row;
        std::vector<std::pair<char, std::string>> drives;  // relative to the tree
        const char* current_drive_setting;                 // nullptr: not set
        const char* start;
        const char* expected_full;
        const char* expected_cwd;
        const char* logical_start = nullptr;  // PWD, relative to the tree; nullptr: unset
    };
    // clang-format off
  const Case cases[] = {
      {"inside C:", {{'C', "c"}, {'D', "d"}}, nullptr, "c/games", "C:\\GAMES", "c/games"},
      {"full form in capitals", {{'C', "c"}}, nullptr, "c/games/mixedCase",
       "C:\\GAMES\\MIXEDCASE", "c/games/mixedCase"},
      {"at a root", {{'C', "c"}, {'D', "d"}}, nullptr, "d", "D:\\", "d"},
      {"root reached through a symlink", {{'C', "link-to-c"}}, nullptr, "c/games", "C:\\GAMES",
       "c/games"},
      {"longest root wins", {{'C', ""}, {'D', "d"}}, nullptr, "d/DOOM/maps", "D:\\DOOM\\MAPS",
       "d/DOOM/maps"},
      {"equal roots: lower letter", {{'E', "d"}, {'D', "d"}}, nullptr, "d/DOOM", "D:\\DOOM",
       "d/DOOM"},
      {"inherited drive honoured", {{'C', ""}, {'D', "d"}}, "c", "d/DOOM", "C:\\D\\DOOM",
       "d/DOOM"},
      {"inherited drive unmapped", {{'C', ""}, {'D', "d"}}, "E", "d/DOOM", "D:\\DOOM", "d/DOOM"},
      {"inherited drive not holding the directory", {{'C', "c"}, {'D', "d"}}, "C", "d/DOOM",
       "D:\\DOOM", "d/DOOM"},
      {"inherited setting not a letter", {{'C', ""}, {'D', "d"}}, "C:", "d/DOOM", "D:\\DOOM",
       "d/DOOM"},
      {"outside every drive: C: at its root", {{'C', "c"}, {'D', "d"}}, nullptr, "", "C:\\", "c"},
      {"outside every drive, no C:", {{'D', "d"}, {'F', "c"}}, nullptr, "", "D:\\", "d"},
      // A parent switcher inside a directory reached through a symlink: the kernel only
      // knows where the link leads, the logical name says where on the drive it is.
      {"inherited drive at a directory reached through a symlink", {{'C', "c"}}, "C",
       "outside/doom", "C:\\LINKED", "outside/doom", "c/linked"},
      {"logical name that is not the working directory", {{'C', "c"}}, "C", "outside/doom",
       "C:\\", "c", "c/doom"},
      {"logical name without an inherited drive", {{'C', "c"}}, nullptr, "outside/doom", "C:\\",
       "c", "c/linked"},
  };
    // clang-format on
    for (const Case& c : cases) {
        ScopedEnv local;
        std::vector<std::pair<char, std::string>> drives;
        for (const auto& [letter, dir] : c.drives) drives.push_back({letter, tree.path(dir)});
        local.map_drives(drives);
        if (c.current_drive_setting) local.set("WAVEWAD_CURRENT_DRIVE", c.current_drive_setting);
        if (c.logical_start) {
            local.set("PWD", tree.path(c.logical_start));
        } else {
            local.unset("PWD");
        }
        ScopedWorkingDirectory start(tree.path(c.start));
        ASSERT_TRUE(start.ok()) << c.row;
        dos_init();
        EXPECT_EQ(dos_full_directory(), c.expected_full) << c.row;
        EXPECT_EQ(working_directory(), tree.path(c.expected_cwd)) << c.row;
        dos_init();
    }
}

// Only the 26 ASCII letters fold; the neighbours that differ from a letter's pair by the
// same bit, and bytes of other code pages, compare as they are.
TEST(DosNameCompareTest, FoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
        // clang-format off
  } cases[] = {
      {"DOOM.WAD", "doom.wad", true},  {"DsPiStOl", "dSpIsToL", true},
      {"", "", true},                  {"A", "", false},
      {"DSPISTOL", "DSPISTO", false},  {"DSPISTO", "DSPISTOL", false},
      {"[", "{", false},               {"@", "`", false},
      {"^", "~", false},               {"\xe9t\xe9", "\xc9T\xc9", false},
      {"\xe9", "\xe9", true},          {"AZ", "az", true},
  };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(dos_same_name(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(dos_same_name(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
    EXPECT_EQ(dos_ascii_upper('a'), 'A');
    EXPECT_EQ(dos_ascii_upper('z'), 'Z');
    EXPECT_EQ(dos_ascii_upper('{'), '{');
    EXPECT_EQ(dos_ascii_upper('\xe9'), '\xe9');
}

TEST(DosDriveMapTest, DefaultsAndEmptySettings) {
    TempTree tree;
    ASSERT_TRUE(tree.make_dir("home"));
    ScopedEnv env;
    env.map_drives({});
    env.unset("WAVEWAD_DRIVE_C");
    env.unset("WAVEWAD_DRIVE_Z");
    env.set("HOME", tree.path("home"));
    env.set("WAVEWAD_DRIVE_D", tree.path("home") + "/");
    dos_init();
    EXPECT_EQ(dos_drive_root(DRIVE_C), tree.path("home"));
    EXPECT_EQ(dos_drive_root(DRIVE_D), tree.path("home")) << "trailing slash dropped";
    EXPECT_EQ(dos_drive_root(DRIVE_Z), "/");
    EXPECT_EQ(dos_drive_root(DRIVE_Q), "");
    EXPECT_EQ(dos_drive_root(-1), "");
    EXPECT_EQ(dos_drive_root(DOS_DRIVE_COUNT), "");
    std::string host;
    ASSERT_TRUE(dos_host_path("Z:\\TMP", &host));
    EXPECT_EQ(host, "/tmp");

    env.set("WAVEWAD_DRIVE_Z", "");
    env.set("WAVEWAD_DRIVE_C", "");
    dos_init();
    EXPECT_EQ(dos_drive_root(DRIVE_C), "");
    EXPECT_EQ(dos_drive_root(DRIVE_Z), "");
    EXPECT_FALSE(dos_host_path("Z:\\TMP", &host));
    dos_init();
}

// DOOMWADDIR: where the DOOM directory starts. Its name on the drive that holds it most
// closely when a player could type that name in the panel (parts of DOS characters in
// capitals, no leading dot, at most 25 characters, leading back to the directory);
// otherwise the first of D: to Y: that no setting names, mapped to it.
TEST(DosGameDirectoryTest, TheDoomDirectoryDoomwaddirGives) {
    TempTree tree;
    for (const char* dir :
         {"c/games/doom", "c/.local/share/games/doom", "c/Doom", "c/DOOM", "c/my~wads",
          "c/with space", "c/wads.d/doom-2", "c/a/rather/long/way/to/doom", "outside/doom"})
        ASSERT_TRUE(tree.make_dir(dir)) << dir;
    ASSERT_TRUE(tree.write_file("c/file.wad", "IWAD"));
    struct Row {
        const char* row;
        const char* setting;                               // DOOMWADDIR, a directory of the tree
        std::vector<std::pair<char, std::string>> drives;  // set, relative to the tree
        const char* expected;                              // the DOOM directory; "" for none
        const char* expected_host;                         // where it leads, relative to the tree
        int made_drive = -1;                               // the drive mapped to it, when one was
        const char* current_drive = nullptr;  // WAVEWAD_CURRENT_DRIVE, as a parent sets it
        bool as_given = false;                // the setting as it stands, not in the tree
    };
    // clang-format off
    const Row rows[] = {
        {"a plain directory on C:", "c/games/doom", {}, "C:\\GAMES\\DOOM", "c/games/doom"},
        {"the root of C:", "c", {}, "C:\\", "c"},
        {"a dot-directory: a drive of its own", "c/.local/share/games/doom", {}, "D:\\",
         "c/.local/share/games/doom", DRIVE_D},
        {"longer than the field", "c/a/rather/long/way/to/doom", {}, "D:\\",
         "c/a/rather/long/way/to/doom", DRIVE_D},
        {"the capitals find another directory", "c/Doom", {}, "D:\\", "c/Doom", DRIVE_D},
        {"exactly the capitals", "c/DOOM", {}, "C:\\DOOM", "c/DOOM"},
        {"a character the capitals change", "c/my~wads", {}, "D:\\", "c/my~wads", DRIVE_D},
        {"a blank", "c/with space", {}, "D:\\", "c/with space", DRIVE_D},
        {"dots and DOS punctuation", "c/wads.d/doom-2", {}, "C:\\WADS.D\\DOOM-2", "c/wads.d/doom-2"},
        {"on no drive", "outside/doom", {}, "D:\\", "outside/doom", DRIVE_D},
        {"the closest drive names it", "c/games/doom", {{'G', "c/games"}}, "G:\\DOOM", "c/games/doom"},
        {"D: set by the player: E:", "c/.local/share/games/doom", {{'D', "outside"}}, "E:\\",
         "c/.local/share/games/doom", DRIVE_D + 1},
        {"D: set empty is the player's too", "c/.local/share/games/doom", {{'D', ""}}, "E:\\",
         "c/.local/share/games/doom", DRIVE_D + 1},
        {"relative: from the working directory", "games/doom", {}, "C:\\GAMES\\DOOM", "c/games/doom",
         -1, nullptr, true},
        {"a trailing slash", "c/games/doom/", {}, "C:\\GAMES\\DOOM", "c/games/doom"},
        {"no such directory", "c/nowhere", {}, "", nullptr},
        {"a file", "c/file.wad", {}, "", nullptr},
        {"empty", "", {}, "", nullptr, -1, nullptr, true},
        {"a converter the switcher started makes no drive", "c/.local/share/games/doom", {}, "",
         nullptr, -1, "C"},
        {"a stray empty WAVEWAD_CURRENT_DRIVE is no switcher's", "c/.local/share/games/doom", {},
         "D:\\", "c/.local/share/games/doom", DRIVE_D, ""},
        {"nor is one of two letters", "c/.local/share/games/doom", {}, "D:\\",
         "c/.local/share/games/doom", DRIVE_D, "AA"},
        {"nor a digit", "c/games/doom", {}, "C:\\GAMES\\DOOM", "c/games/doom", -1, "1"},
    };
    // clang-format on
    for (const Row& row : rows) {
        ScopedEnv env;
        env.map_drives({{'C', tree.path("c")}});
        for (char letter = 'D'; letter <= 'Y'; ++letter)
            env.unset(std::string("WAVEWAD_DRIVE_") + letter);
        for (const auto& [letter, dir] : row.drives)
            env.set(std::string("WAVEWAD_DRIVE_") + letter, dir.empty() ? "" : tree.path(dir));
        env.set("DOOMWADDIR", row.as_given ? row.setting : tree.path(row.setting));
        if (row.current_drive) env.set("WAVEWAD_CURRENT_DRIVE", row.current_drive);
        ScopedWorkingDirectory start(tree.path("c"));
        ASSERT_TRUE(start.ok()) << row.row;
        dos_init();
        EXPECT_EQ(dos_doom_directory(), row.expected) << row.row;
        if (row.expected_host) {
            std::string host;
            EXPECT_TRUE(dos_host_path(row.expected, &host)) << row.row;
            EXPECT_EQ(host, tree.path(row.expected_host)) << row.row;
        }
        for (int drive = DRIVE_D; drive <= DRIVE_Z - 1; ++drive) {
            const bool player_set =
                std::any_of(row.drives.begin(), row.drives.end(),
                            [drive](const auto& d) { return d.first - 'A' == drive; });
            if (player_set) continue;
            EXPECT_EQ(dos_drive_root(drive),
                      drive == row.made_drive ? tree.path(row.expected_host) : "")
                << row.row << ": drive " << char('A' + drive);
        }
        EXPECT_EQ(dos_full_directory(), "C:\\") << row.row << ": the start is on C: all the same";
    }
    dos_init();
}

// The drive made for DOOMWADDIR reaches a child as a WAVEWAD_DRIVE_ setting, so a
// converter in the DOOM directory is on the same drive, at its root, and makes none.
TEST(DosGameDirectoryTest, TheDriveMadeForDoomwaddirIsHandedToTheChild) {
    TempTree tree;
    ASSERT_TRUE(tree.make_dir("c/.local/share/games/doom/sound"));
    ScopedEnv env;
    env.map_drives({{'C', tree.path("c")}});
    for (char letter = 'D'; letter <= 'Y'; ++letter)
        env.unset(std::string("WAVEWAD_DRIVE_") + letter);
    const std::string game_dir = tree.path("c/.local/share/games/doom");
    env.set("DOOMWADDIR", game_dir);
    ScopedWorkingDirectory start(tree.path("c"));
    ASSERT_TRUE(start.ok());
    dos_init();
    ASSERT_EQ(dos_doom_directory(), "D:\\");
    ASSERT_EQ(dos_set_drive(DRIVE_D), 0);
    const std::vector<std::string> settings = dos_handover_settings();
    const std::string handed = "WAVEWAD_DRIVE_D=" + game_dir;
    EXPECT_NE(std::find(settings.begin(), settings.end(), handed), settings.end());
    EXPECT_TRUE(dos_is_handover_setting(handed.c_str()));
    EXPECT_FALSE(dos_is_handover_setting("WAVEWAD_DRIVE_E=/x"));

    // The child: the inherited environment with the hand-over in it.
    ScopedEnv child;
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        child.set(setting.substr(0, equals), setting.substr(equals + 1));
    }
    dos_init(DOS_START_IN_PLACE);
    EXPECT_EQ(dos_full_directory(), "D:\\");
    EXPECT_EQ(dos_doom_directory(), "");
    EXPECT_EQ(dos_drive_root(DRIVE_D), game_dir);
    EXPECT_EQ(dos_drive_root(DRIVE_D + 1), "") << "no second drive for the same directory";
    std::string host;
    ASSERT_TRUE(dos_host_path("D:\\SOUND\\01.WAV", &host));
    EXPECT_EQ(host, game_dir + "/sound/01.WAV");
    dos_init();
}

// A drive set relative to the start directory keeps that root in a converter started
// in the DOOM directory: the child is handed it, rather than taking the setting from
// its own working directory.
TEST(DosHandoverTest, ADriveSetRelativeKeepsItsRootInTheChild) {
    struct Row {
        const char* row;
        const char* variable;  // set to `value`; WAVEWAD_DRIVE_C stays unset for HOME
        const char* value;
        const char* sound;  // the sound file's DOS name
    };
    // clang-format off
  const Row rows[] = {
      {"C: set to .", "WAVEWAD_DRIVE_C", ".", "C:\\SOUND\\01.WAV"},
      {"C: from a relative HOME", "HOME", ".", "C:\\SOUND\\01.WAV"},
      {"D: set to a relative path", "WAVEWAD_DRIVE_D", "../d", "D:\\SOUND\\01.WAV"},
  };
    // clang-format on
    for (const Row& row : rows) {
        TempTree tree;
        ASSERT_TRUE(tree.make_dir("c/doom/sound") && tree.make_dir("c/sound") &&
                    tree.make_dir("d/sound"))
            << row.row;
        ScopedEnv env;
        env.map_drives({});
        env.unset("WAVEWAD_DRIVE_C");
        env.set("HOME", tree.path("c"));
        env.set(row.variable, row.value);
        ScopedWorkingDirectory start(tree.path("c"));
        ASSERT_TRUE(start.ok()) << row.row;
        dos_init();
        std::string expected;
        ASSERT_TRUE(dos_host_path(row.sound, &expected)) << row.row;
        ASSERT_EQ(dos_change_directory("C:\\DOOM"), 0) << row.row;
        const std::vector<std::string> settings = dos_handover_settings();

        // The child: the inherited environment with the hand-over in it, in C:\DOOM.
        ScopedEnv child;
        for (const std::string& setting : settings) {
            EXPECT_TRUE(dos_is_handover_setting(setting.c_str())) << row.row << ": " << setting;
            const size_t equals = setting.find('=');
            child.set(setting.substr(0, equals), setting.substr(equals + 1));
        }
        dos_init(DOS_START_IN_PLACE);
        EXPECT_EQ(dos_full_directory(), "C:\\DOOM") << row.row;
        std::string host;
        ASSERT_TRUE(dos_host_path(row.sound, &host)) << row.row;
        EXPECT_EQ(host, expected) << row.row;
    }
    dos_init();
}

TEST_F(DosNamesTest, ChangeDirectoryOnTheCurrentDrive) {
    struct Case {
        const char* name;
        int expected_result;
        const char* expected_full;
        const char* expected_cwd;
    };
    // clang-format off
  const Case cases[] = {
      {"\\DOOM", 0, "C:\\DOOM", "c/doom"},
      {"\\doom\\", 0, "C:\\DOOM", "c/doom"},
      {"..\\DOOM", 0, "C:\\DOOM", "c/doom"},
      {"SUB", 0, "C:\\GAMES\\SUB", "c/games/sub"},
      {"C:sub", 0, "C:\\GAMES\\SUB", "c/games/sub"},
      {"C:", 0, "C:\\GAMES", "c/games"},
      {".", 0, "C:\\GAMES", "c/games"},
      {"\\", 0, "C:\\", "c"},
      {"..", 0, "C:\\", "c"},
      {"\\..\\..", 0, "C:\\", "c"},
      {"\\NOWHERE", -1, "C:\\GAMES", "c/games"},
      {"\\DOOM\\DOOM.WAD", -1, "C:\\GAMES", "c/games"},
      {"Q:\\", -1, "C:\\GAMES", "c/games"},
      {"", -1, "C:\\GAMES", "c/games"},
      // Another drive's directory changes, not the current one's.
      {"D:\\DOOM", 0, "C:\\GAMES", "c/games"},
      {"D:\\NOWHERE", -1, "C:\\GAMES", "c/games"},
  };
    // clang-format on
    for (const Case& c : cases) {
        enter("c/games");
        EXPECT_EQ(dos_change_directory(c.name), c.expected_result) << c.name;
        EXPECT_EQ(dos_get_drive(), DRIVE_C) << c.name;
        EXPECT_EQ(dos_full_directory(), c.expected_full) << c.name;
        EXPECT_EQ(working_directory(), tree.path(c.expected_cwd)) << c.name;
    }
}

// The DOOM directory on D: while C: is current at \GAMES: the switch there and back
// leaves each drive at its own directory.
TEST_F(DosNamesTest, EachDriveKeepsItsOwnDirectory) {
    EXPECT_EQ(dos_set_drive(DRIVE_D), 0);
    EXPECT_EQ(dos_full_directory(), "D:\\");
    EXPECT_EQ(dos_change_directory("\\DOOM"), 0);
    EXPECT_EQ(dos_full_directory(), "D:\\DOOM");
    EXPECT_EQ(working_directory(), tree.path("d/DOOM"));

    EXPECT_EQ(dos_set_drive(DRIVE_C), 0);
    EXPECT_EQ(dos_change_directory("C:\\GAMES"), 0);
    EXPECT_EQ(dos_full_directory(), "C:\\GAMES");
    EXPECT_EQ(working_directory(), tree.path("c/games"));

    EXPECT_EQ(dos_set_drive(DRIVE_D), 0);
    EXPECT_EQ(dos_full_directory(), "D:\\DOOM");
    EXPECT_EQ(working_directory(), tree.path("d/DOOM"));
    std::string host;
    ASSERT_TRUE(dos_host_path("C:DOOM.WAD", &host));
    EXPECT_EQ(host, tree.path("c/games/DOOM.WAD")) << "C: relative names use C:'s directory";
}

TEST_F(DosNamesTest, ChangingAnotherDrivesDirectoryTakesEffectWhenItBecomesCurrent) {
    EXPECT_EQ(dos_change_directory("d:doom"), 0);
    EXPECT_EQ(working_directory(), tree.path("c/games"));
    EXPECT_EQ(dos_set_drive(DRIVE_D), 0);
    EXPECT_EQ(dos_full_directory(), "D:\\DOOM");
    EXPECT_EQ(working_directory(), tree.path("d/DOOM"));
}

TEST_F(DosNamesTest, SetDrive) {
    struct Case {
        int drive;
        int expected_result;
        int expected_drive;
    };
    // clang-format off
  const Case cases[] = {
      {DRIVE_D, 0, DRIVE_D}, {DRIVE_C, 0, DRIVE_C}, {DRIVE_Q, -1, DRIVE_C},
      {DRIVE_Z, -1, DRIVE_C}, {-1, -1, DRIVE_C},    {DOS_DRIVE_COUNT, -1, DRIVE_C},
  };
    // clang-format on
    for (const Case& c : cases) {
        enter("c/games");
        EXPECT_EQ(dos_set_drive(c.drive), c.expected_result) << c.drive;
        EXPECT_EQ(dos_get_drive(), c.expected_drive) << c.drive;
        EXPECT_EQ(working_directory(), tree.path(c.expected_drive == DRIVE_D ? "d" : "c/games"))
            << c.drive;
    }
}

// A drive's recorded directory removed behind its back: the drive comes back at its
// root instead of leaving the working directory somewhere else.
TEST_F(DosNamesTest, SetDriveWhoseDirectoryWentAway) {
    ASSERT_TRUE(tree.make_dir("d/GONE"));
    ASSERT_EQ(dos_change_directory("D:\\GONE"), 0);
    ASSERT_EQ(rmdir(tree.path("d/GONE").c_str()), 0);
    EXPECT_EQ(dos_set_drive(DRIVE_D), 0);
    EXPECT_EQ(dos_full_directory(), "D:\\");
    EXPECT_EQ(working_directory(), tree.path("d"));
}

// The recorded full form names the same directory again, as the operations rely on
// when they return to where they started.
TEST_F(DosNamesTest, FullFormLeadsBack) {
    ASSERT_EQ(dos_change_directory("\\GAMES\\MIXEDCASE"), 0);
    std::string saved = dos_full_directory();
    ASSERT_EQ(dos_set_drive(DRIVE_D), 0);
    ASSERT_EQ(dos_change_directory("\\DOOM"), 0);
    ASSERT_EQ(dos_set_drive(DRIVE_C), 0);
    ASSERT_EQ(dos_change_directory("\\"), 0);
    EXPECT_EQ(dos_change_directory(saved.c_str()), 0);
    EXPECT_EQ(working_directory(), tree.path("c/games/mixedCase"));
    EXPECT_EQ(dos_full_directory(), saved);
}

// A converter started from the switcher gets the switcher's other drives' directories,
// so that a drive-relative name such as C:SOUND means the same in both.
TEST_F(DosNamesTest, OtherDrivesDirectoriesFromAParentSwitcher) {
    ASSERT_TRUE(tree.make_dir("c/games/Sound"));
    struct Case {
        const char* row;
        const char* setting;  // WAVEWAD_DIRECTORY_C, nullptr: unset
        const char* name;
        const char* expected_host;  // relative to the tree
    };
    // clang-format off
  const Case cases[] = {
      {"inherited directory", "\\games", "C:SOUND", "c/games/Sound"},
      {"not set: the root", nullptr, "C:SOUND", "c/SOUND"},
      {"missing directory: the root", "\\NOWHERE", "C:SOUND", "c/SOUND"},
      {"not absolute: ignored", "games", "C:SOUND", "c/SOUND"},
      {"absolute names are not affected", "\\games", "C:\\DOOM", "c/doom"},
  };
    // clang-format on
    for (const Case& c : cases) {
        ScopedEnv local;
        local.set("WAVEWAD_CURRENT_DRIVE", "D");
        if (c.setting) {
            local.set("WAVEWAD_DIRECTORY_C", c.setting);
        } else {
            local.unset("WAVEWAD_DIRECTORY_C");
        }
        enter("d/DOOM");
        ASSERT_EQ(dos_full_directory(), "D:\\DOOM") << c.row;
        std::string host;
        ASSERT_TRUE(dos_host_path(c.name, &host)) << c.row;
        EXPECT_EQ(host, tree.path(c.expected_host)) << c.row;
    }
}

TEST_F(DosNamesTest, DriveDirectoryKeepsTheNamesFoundOnDisk) {
    ASSERT_EQ(dos_change_directory("\\GAMES\\MIXEDCASE"), 0);
    EXPECT_EQ(dos_drive_directory(DRIVE_C), "\\games\\mixedCase");
    EXPECT_EQ(dos_drive_directory(DRIVE_D), "\\");
    EXPECT_EQ(dos_drive_directory(DRIVE_Z), "") << "unmapped";
}

}  // namespace

// The converter, started where no drive holds its working directory (or where the
// directory has no name the system gives back), stays there: relative names are taken
// in it, never on another drive's directory.
TEST_F(DosNamesTest, StartedInPlaceOffEveryDriveNamesStayInTheWorkingDirectory) {
    ASSERT_TRUE(tree.write_file("outside/here/doom.wad", "mine"));
    ASSERT_TRUE(tree.make_dir("outside/here/sub"));
    struct Case {
        const char* name;
        const char* expected;  // a host path; nullptr when the name is refused
        // clang-format off
    } cases[] = {
        {"DOOM.WAD", "./doom.wad"},
        {"Sub\\X.WAV", "./sub/X.WAV"},
        {"..\\OUT.WAV", "./../OUT.WAV"},
        {"..\\..\\..\\X", "./../../../X"},
        {"SUB\\..\\..\\X", "./../X"},
        {".\\DOOM.WAD", "./doom.wad"},
        {"\\DOOM.WAD", nullptr},
        {"Q:DOOM.WAD", nullptr},
    };
    // clang-format on
    cwd.reset();
    ScopedWorkingDirectory outside(tree.path("outside/here"));
    ASSERT_TRUE(outside.ok());
    dos_init(DOS_START_IN_PLACE);
    for (const Case& c : cases) {
        std::string host;
        const bool ok = dos_host_path(c.name, &host);
        EXPECT_EQ(ok, c.expected != nullptr) << c.name;
        if (ok && c.expected) {
            EXPECT_EQ(host, c.expected) << c.name;
        }
    }
    std::string host;
    ASSERT_TRUE(dos_host_path("C:\\DOOM\\DOOM.WAD", &host));
    EXPECT_EQ(host, tree.path("c/doom/doom.wad"));
    ASSERT_TRUE(dos_host_path("C:DOOM.WAD", &host));
    EXPECT_EQ(host, tree.path("c/DOOM.WAD"));
    EXPECT_EQ(dos_change_directory("SUB"), -1);
    EXPECT_EQ(working_directory(), tree.path("outside/here"));

    // Deeper than any name the system gives back: still the directory it is in.
    ASSERT_TRUE(tree.enter_deep("outside"));
    ASSERT_EQ(working_directory(), "");
    const int made = open("doom.wad", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(made, 0);
    close(made);
    dos_init(DOS_START_IN_PLACE);
    ASSERT_TRUE(dos_host_path("DOOM.WAD", &host));
    EXPECT_EQ(host, "./doom.wad");
    // The switcher starts at the root of C: instead, and goes there.
    dos_init();
    EXPECT_EQ(dos_full_directory(), "C:\\");
    EXPECT_EQ(working_directory(), tree.path("c"));
}
