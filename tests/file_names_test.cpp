// The names on DMAUD.EXE's command line: which are host paths, the host path each one
// stands for, and how the converter's messages name them.
#include "converter/file_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/dos_names.h"
#include "tests/support/temp_tree.h"

namespace {

// C: on a scratch tree with a lower-case game directory, current at its root as a home
// directory is.
class FileNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree_.make_dir("doom"));
        ASSERT_TRUE(tree_.write_file("doom/sounds.wad", "PWAD"));
        env_.map_drives({{'C', tree_.root()}});
        cwd_ = std::make_unique<ScopedWorkingDirectory>(tree_.root());
        ASSERT_TRUE(cwd_->ok());
        dos_init(DOS_START_IN_PLACE);
    }

    TempTree tree_;
    ScopedEnv env_;
    std::unique_ptr<ScopedWorkingDirectory> cwd_;
};

TEST_F(FileNamesTest, HostPathsAndDosNamesTheirHostPathsAndHowMessagesNameThem) {
    struct Row {
        std::string name;
        bool host;          // taken as a host path
        std::string path;   // the host path it stands for; "" when it stands for none
        std::string shown;  // as a message names it
        std::string base;   // its own last part
    };
    const std::string root = tree_.root();
    // clang-format off
    const Row rows[] = {
        {root + "/doom/sounds.wad", true, root + "/doom/sounds.wad", root + "/doom/sounds.wad", "sounds.wad"},
        {"./out/pistol.wav", true, "./out/pistol.wav", "./out/pistol.wav", "pistol.wav"},
        {"doom/SOUNDS.WAD", true, "doom/SOUNDS.WAD", "doom/SOUNDS.WAD", "SOUNDS.WAD"},
        {"/a:b.wad", true, "/a:b.wad", "/a:b.wad", "a:b.wad"},
        {"C:\\DOOM\\SOUNDS.WAD", false, root + "/doom/sounds.wad",
         "C:\\DOOM\\SOUNDS.WAD (" + root + "/doom/sounds.wad)", "SOUNDS.WAD"},
        {"C:/DOOM/SOUNDS.WAD", false, root + "/doom/sounds.wad",
         "C:/DOOM/SOUNDS.WAD (" + root + "/doom/sounds.wad)", "SOUNDS.WAD"},
        {"c:doom/new.wad", false, root + "/doom/new.wad", "c:doom/new.wad (" + root + "/doom/new.wad)", "new.wad"},
        {"DOOM\\SOUNDS.WAD", false, root + "/doom/sounds.wad",
         "DOOM\\SOUNDS.WAD (" + root + "/doom/sounds.wad)", "SOUNDS.WAD"},
        {"..\\doom/sounds.wad", false, root + "/doom/sounds.wad",
         "..\\doom/sounds.wad (" + root + "/doom/sounds.wad)", "sounds.wad"},
        {"SOUNDS.WAD", false, root + "/SOUNDS.WAD", "SOUNDS.WAD (" + root + "/SOUNDS.WAD)", "SOUNDS.WAD"},
        {"Q:\\SOUNDS.WAD", false, "", "Q:\\SOUNDS.WAD", "SOUNDS.WAD"},
        {"", false, "", "", ""},
    };
    // clang-format on
    for (const Row& row : rows) {
        EXPECT_EQ(file_name_is_host_path(row.name.c_str()), row.host) << row.name;
        std::string path;
        EXPECT_EQ(file_name_host_path(row.name.c_str(), &path), !row.path.empty()) << row.name;
        if (!row.path.empty()) {
            EXPECT_EQ(path, row.path) << row.name;
        }
        EXPECT_EQ(file_name_shown(row.name.c_str()), row.shown) << row.name;
        EXPECT_EQ(std::string(file_name_base(row.name.c_str())), row.base) << row.name;
    }
}

// A file about to be made is found under the name it has in another case, for a host
// path as for a DOS name; a name nothing matches stays as written.
TEST_F(FileNamesTest, MatchedHostPathsFindTheNameInAnotherCase) {
    const std::string root = tree_.root();
    struct Row {
        std::string name;
        std::string path;
        // clang-format off
    } rows[] = {
        {root + "/doom/SOUNDS.WAD", root + "/doom/sounds.wad"},
        {"./doom/Sounds.Wad", "./doom/sounds.wad"},
        {"doom/NEW.WAD", "doom/NEW.WAD"},
        {root + "/DOOM/SOUNDS.WAD", root + "/DOOM/SOUNDS.WAD"},
        {"C:\\DOOM\\SOUNDS.WAD", root + "/doom/sounds.wad"},
    };
    // clang-format on
    for (const Row& row : rows) {
        std::string path;
        EXPECT_TRUE(file_name_host_path_matched(row.name.c_str(), &path)) << row.name;
        EXPECT_EQ(path, row.path) << row.name;
    }
}

// Started off every drive, a name taken in the working directory is still named by
// where it lies.
TEST_F(FileNamesTest, ANameTakenInPlaceIsShownWithTheWorkingDirectory) {
    ASSERT_TRUE(tree_.make_dir("off/drive"));
    ASSERT_TRUE(tree_.write_file("off/drive/doom.wad", "IWAD"));
    env_.map_drives({{'C', tree_.path("doom")}});
    ScopedWorkingDirectory off(tree_.path("off/drive"));
    ASSERT_TRUE(off.ok());
    dos_init(DOS_START_IN_PLACE);
    EXPECT_EQ(file_name_shown("DOOM.WAD"), "DOOM.WAD (" + tree_.path("off/drive/doom.wad") + ")");
    EXPECT_EQ(file_name_shown("C:SOUNDS.WAD"),
              "C:SOUNDS.WAD (" + tree_.path("doom/sounds.wad") + ")");
}

}  // namespace
