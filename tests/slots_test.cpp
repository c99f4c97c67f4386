// The slot table and the slot argument.
#include "converter/slots.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

// Checks the fixed table that links slot numbers to sound lump names, and the functions that read
// a user's text against it. A number goes through slot_parse, a number or name through
// sound_parse, and lump_slot leads from a name back to its number. Slots start at 1, which leaves
// 0 free to mean "no slot", while a missing name is a null pointer from slot_lump_name and an
// empty string from sound_parse.
TEST(SlotTable, GroupBoundariesHoldTheGamesSounds) {
    struct Row {
        int slot;
        const char* lump;
        // clang-format off
    } rows[] = {
        {1, "DSPISTOL"},  {16, "DSSTNMOV"}, {17, "DSSWTCHN"}, {22, "DSSLOP"},
        {32, "DSSGTSIT"}, {33, "DSBRSSIT"}, {48, "DSNOWAY"},  {49, "DSBAREXP"},
        {50, "DSPLASMA"}, {51, "DSBFG"},    {60, "DSHOOF"},   {61, "DSMETAL"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const char* name = slot_lump_name(row.slot);
        ASSERT_NE(name, nullptr) << "slot " << row.slot;
        EXPECT_STREQ(name, row.lump) << "slot " << row.slot;
    }
}

TEST(SlotTable, EveryNameIsAnUpperCaseLumpNameAndUnique) {
    std::set<std::string> seen;
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        const char* name = slot_lump_name(slot);
        // The assertion leaves the test at the first null name, because strlen and the set's
        // string below must not be given one.
        ASSERT_NE(name, nullptr) << "slot " << slot;
        const size_t length = std::strlen(name);
        EXPECT_GE(length, 3u) << "slot " << slot;
        EXPECT_LE(length, 8u) << "slot " << slot;
        EXPECT_EQ(std::strncmp(name, "DS", 2), 0) << "slot " << slot;
        for (size_t i = 0; i < length; ++i) {
            // The cast matters where char is signed: isupper and isdigit are undefined for
            // negative values other than EOF.
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[i])) ||
                        std::isdigit(static_cast<unsigned char>(name[i])))
                << "slot " << slot << " " << name;
        }
        EXPECT_TRUE(seen.insert(name).second) << "slot " << slot << " repeats " << name;
    }
    EXPECT_EQ(seen.size(), size_t(SLOT_COUNT));
}

TEST(SlotTable, NoNameOutsideTheTable) {
    for (int slot : {-1, 0, 62, 100}) EXPECT_EQ(slot_lump_name(slot), nullptr) << "slot " << slot;
}

// Refused text gives 0, the same result as the text "0". Leading zeros are accepted, so "0061" is
// 61. The twenty-digit row exceeds 64 bits, so the parser has to refuse it rather than let it wrap
// round into a valid slot.
TEST(SlotParse, AcceptsOnlyDecimalSlots) {
    struct Row {
        const char* text;
        int slot;
        // clang-format off
    } rows[] = {
        {"1", 1},    {"7", 7},   {"07", 7},   {"49", 49},  {"61", 61},  {"0061", 61},
        {"0", 0},    {"62", 0},  {"100", 0},  {"-1", 0},   {"+1", 0},   {"", 0},
        {" 1", 0},   {"1 ", 0},  {"1a", 0},   {"0x1", 0},  {"99999999999999999999", 0},
    };
    // clang-format on
    for (const Row& row : rows)
        EXPECT_EQ(slot_parse(row.text), row.slot) << "\"" << row.text << "\"";
    EXPECT_EQ(slot_parse(nullptr), 0);
}

// A slot number is turned into its table name, so "061" gives DSMETAL. Other text must be DS plus
// one to six ASCII letters or digits, and comes back in upper case. The name need not be in the
// table: DSX is accepted.
TEST(SoundParse, TakesASlotOrASoundLumpName) {
    struct Row {
        const char* text;
        const char* lump;  // "" when the text names no sound
        // clang-format off
    } rows[] = {
        {"1", "DSPISTOL"},   {"061", "DSMETAL"},   {"62", ""},         {"0", ""},
        {"DSDSHTGN", "DSDSHTGN"}, {"dsdshtgn", "DSDSHTGN"}, {"DsPiStOl", "DSPISTOL"},
        {"DSX", "DSX"},      {"DS123456", "DS123456"}, {"DSBFG", "DSBFG"},
        {"DS", ""},          {"DS1234567", ""},    {"DSDSHTGNX", ""},  {"XSDSHTGN", ""},
        {"D", ""},           {"DS_FOO", ""},       {"DS-1", ""},       {"DS FOO", ""},
        {"DS\xc3\xa9", ""},  {"DSPISTOL\n", ""},   {"-1", ""},         {"", ""},
    };
    // clang-format on
    for (const Row& row : rows)
        EXPECT_EQ(sound_parse(row.text), row.lump) << "\"" << row.text << "\"";
    EXPECT_EQ(sound_parse(nullptr), "");
}

// The whole name has to match, so the prefix DSPISTO gives 0. So does DSDSHTGN, which sound_parse
// accepts but which has no slot.
TEST(LumpSlot, NamesTheSlotOfALumpInAnyCase) {
    struct Row {
        const char* lump;
        int slot;
        // clang-format off
    } rows[] = {
        {"DSPISTOL", 1}, {"dspistol", 1}, {"DSBAREXP", 49}, {"DSMETAL", 61},
        {"DSDSHTGN", 0}, {"DSPISTO", 0},  {"PLAYPAL", 0},   {"", 0},
    };
    // clang-format on
    for (const Row& row : rows) EXPECT_EQ(lump_slot(row.lump), row.slot) << row.lump;
}
