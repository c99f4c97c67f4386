// The game file's name: what WAVEWAD_WAD may name (a plain DOS file name in the DOOM
// directory, nothing that reaches elsewhere), and the backup's name beside it.
#include "platform/dos_game_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_tree.h"

namespace {

// Three table-driven tests pin down how a game file name is accepted, how its backup is named and
// how the environment setting feeds in. The first runs names through the check, which hands back
// the capitalised name or a reason for refusal. The second derives backups and passes the same
// names through the check, tying the two functions together. The third goes through the
// environment variable, where a refusal must also be fit to print. In the first and third tables a
// null expected name marks a refusal, and the output name must then keep its earlier value.
TEST(GameFileName, TakesPlainDosFileNamesOnly) {
    struct Row {
        const char* text;
        const char* name;    // the name taken, in capitals; nullptr when refused
        const char* reason;  // part of the refusal
        // clang-format off
    } rows[] = {
        {"DOOM.WAD", "DOOM.WAD", ""},
        {"freedoom2.wad", "FREEDOOM2.WAD", ""},
        {"Plutonia.Wad", "PLUTONIA.WAD", ""},
        {"DOOM2", "DOOM2", ""},
        {"ABCDEFGHIJKL.ABC", "ABCDEFGHIJKL.ABC", ""},
        {"!#$%&'()-@^`.{}~", "!#$%&'()-@^`.{}~", ""},
        {"s_2.w_d", "S_2.W_D", ""},
        {"a", "A", ""},
        {"", nullptr, "is empty"},
        {"C:DOOM.WAD", nullptr, "names a drive"},
        {"C:\\DOOM\\DOOM.WAD", nullptr, "names a drive"},
        {"\\DOOM.WAD", nullptr, "names a directory"},
        {"DOOM\\DOOM.WAD", nullptr, "names a directory"},
        {"../DOOM.WAD", nullptr, "names a directory"},
        {"/etc/passwd", nullptr, "names a directory"},
        {"..", nullptr, "names a directory"},
        {".", nullptr, "names a directory"},
        {"A..WAD", nullptr, "more than one dot"},
        {"DOOM.WAD.OLD", nullptr, "more than one dot"},
        {".WAD", nullptr, "nothing before the dot"},
        {"DOOM.", nullptr, "nothing after the dot"},
        {"ABCDEFGHIJKLM.WAD", nullptr, "more than 12 characters"},
        {"ABCDEFGHIJKLM", nullptr, "more than 12 characters"},
        {"DOOM.WADS", nullptr, "extension of more than 3"},
        {"MY DOOM.WAD", nullptr, "holds ' '"},
        {"DOOM*.WAD", nullptr, "holds '*'"},
        {"DOOM?.WAD", nullptr, "holds '?'"},
        {"A\"B.WAD", nullptr, "holds '\"'"},
        {"A+B.WAD", nullptr, "holds '+'"},
        {"TAB\t.WAD", nullptr, "holds \\x09"},
        {"\xc3\xa9.WAD", nullptr, "holds \\xC3"},
        {"NUL", nullptr, "DOS device NUL"},
        {"con.wad", nullptr, "DOS device CON"},
        {"LPT1.WAD", nullptr, "DOS device LPT1"},
        {"COM9", nullptr, "DOS device COM9"},
        {"DOOM.BAK", nullptr, "ends in .BAK"},
        {"doomwad.bak", nullptr, "ends in .BAK"},
        {"01.WAV", nullptr, "ends in .WAV"},
        {"01.snd", nullptr, "ends in .SND"},
    };
    // clang-format on
    for (const Row& row : rows) {
        // The sentinel is not a name any row expects, so a refusal that wrote to the output would
        // show up below.
        std::string name = "untouched", error;
        const bool taken = dos_game_file_check(row.text, &name, &error);
        if (row.name != nullptr) {
            EXPECT_TRUE(taken) << "\"" << row.text << "\": " << error;
            EXPECT_EQ(name, row.name) << "\"" << row.text << "\"";
            EXPECT_LE(name.size(), size_t(GAME_FILE_NAME_MAX)) << "\"" << row.text << "\"";
        } else {
            EXPECT_FALSE(taken) << "\"" << row.text << "\"";
            // Matching a fragment still pins which rule answers when several apply:
            // "C:\DOOM\DOOM.WAD" must be refused for its drive before its directory, and ".." as a
            // directory, not for its dots.
            EXPECT_NE(error.find(row.reason), std::string::npos)
                << "\"" << row.text << "\": " << error;
            EXPECT_EQ(name, "untouched") << "\"" << row.text << "\"";
        }
    }
}

// The extension normally gives way to .BAK, and a name without one gains it. DOOM.WAD is the
// exception in the table: it becomes DOOMWAD.BAK, while DOOM.W becomes DOOM.BAK.
TEST(GameFileName, BackupBesideIt) {
    struct Row {
        const char* name;
        const char* backup;
        // clang-format off
    } rows[] = {
        {"DOOM.WAD", "DOOMWAD.BAK"},
        {"FREEDOOM2.WAD", "FREEDOOM2.BAK"},
        {"DOOM2.WAD", "DOOM2.BAK"},
        {"SOUNDS.IWD", "SOUNDS.BAK"},
        {"DOOM2", "DOOM2.BAK"},
        {"ABCDEFGHIJKL.ABC", "ABCDEFGHIJKL.BAK"},
        {"DOOM.W", "DOOM.BAK"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::string backup = dos_game_file_backup(row.name);
        EXPECT_EQ(backup, row.backup) << row.name;
        // Adding an extension can lengthen a name, as DOOM2 grows from 5 to 9 characters; the
        // longest row stays at 16.
        EXPECT_LE(backup.size(), size_t(GAME_FILE_NAME_MAX)) << row.name;
        // A backup never is the game file, whatever name was taken.
        std::string taken, error;
        // Stops the test on a refusal, because the comparison after it needs the name that the
        // check filled in.
        ASSERT_TRUE(dos_game_file_check(row.name, &taken, &error)) << row.name;
        EXPECT_NE(dos_game_file_backup(taken), taken) << row.name;
    }
}

TEST(GameFileName, FromTheSetting) {
    struct Row {
        // Kept apart from the value because an unset variable and an empty one are different
        // states, though both must yield DOOM.WAD.
        bool set;
        const char* value;
        const char* name;  // nullptr when refused
        // clang-format off
    } rows[] = {
        {false, "", "DOOM.WAD"},
        {true, "", "DOOM.WAD"},
        {true, "freedoom1.wad", "FREEDOOM1.WAD"},
        {true, "..\\DOOM.WAD", nullptr},
        {true, "Z:\\ETC\\SHADOW", nullptr},
        {true, "\x1b[2J\x1b[H-A-VERY-LONG-SETTING-THAT-GOES-ON-AND-ON-AND-ON-AND-ON.WAD", nullptr},
    };
    // clang-format on
    for (const Row& row : rows) {
        // Each row sets or unsets the variable explicitly, so neither the caller's environment nor
        // an earlier row decides its result.
        ScopedEnv env;
        if (row.set)
            env.set(GAME_FILE_ENV, row.value);
        else
            env.unset(GAME_FILE_ENV);
        std::string name = "untouched", error;
        const bool taken = dos_game_file_from_env(&name, &error);
        if (row.name != nullptr) {
            EXPECT_TRUE(taken) << "\"" << row.value << "\": " << error;
            EXPECT_EQ(name, row.name) << "\"" << row.value << "\"";
            // The checks below concern the refusal message only.
            continue;
        }
        EXPECT_FALSE(taken) << "\"" << row.value << "\"";
        EXPECT_EQ(name, "untouched");
        // One line that says which setting, quoting it without control bytes and cut
        // short, and what it should be.
        EXPECT_EQ(error.rfind("WAVEWAD_WAD=\"", 0), 0u) << error;
        EXPECT_NE(error.find("a file name in the DOOM directory"), std::string::npos) << error;
        // This also rejects bytes from 0x80 up whether char is signed or not: signed ones are
        // negative and fail the lower bound, unsigned ones fail the upper. The last row's escape
        // bytes, 0x1b, would fail the lower bound if quoted raw.
        for (char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << error;
        EXPECT_LT(error.size(), 200u) << error;
    }
}

}  // namespace
