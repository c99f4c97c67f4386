// WAVEWAD_LUMP_FORMAT: the values taken in any case, the default when unset or empty,
// and one quoting line naming the values for anything else.
#include "platform/lump_format_setting.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_tree.h"

namespace {

TEST(LumpFormatSetting, TakesDmxOrWavAndRefusesTheRestNamingBoth) {
    struct Row {
        bool set;
        const char* value;
        LumpFormat format;  // when taken
        const char* error;  // the whole refusal; nullptr when taken
        // clang-format off
    } rows[] = {
        {false, "", LUMP_FORMAT_DMX, nullptr},
        {true, "", LUMP_FORMAT_DMX, nullptr},
        {true, "dmx", LUMP_FORMAT_DMX, nullptr},
        {true, "DMX", LUMP_FORMAT_DMX, nullptr},
        {true, "wav", LUMP_FORMAT_WAV, nullptr},
        {true, "WAV", LUMP_FORMAT_WAV, nullptr},
        {true, "Wav", LUMP_FORMAT_WAV, nullptr},
        {true, "mp3", LUMP_FORMAT_DMX, "WAVEWAD_LUMP_FORMAT=\"mp3\": want dmx or wav"},
        {true, "wave", LUMP_FORMAT_DMX, "WAVEWAD_LUMP_FORMAT=\"wave\": want dmx or wav"},
        {true, "wa", LUMP_FORMAT_DMX, "WAVEWAD_LUMP_FORMAT=\"wa\": want dmx or wav"},
        {true, " wav", LUMP_FORMAT_DMX, "WAVEWAD_LUMP_FORMAT=\" wav\": want dmx or wav"},
        {true, "wav ", LUMP_FORMAT_DMX, "WAVEWAD_LUMP_FORMAT=\"wav \": want dmx or wav"},
        {true, "dmx,wav", LUMP_FORMAT_DMX, "WAVEWAD_LUMP_FORMAT=\"dmx,wav\": want dmx or wav"},
        {true, "0", LUMP_FORMAT_DMX, "WAVEWAD_LUMP_FORMAT=\"0\": want dmx or wav"},
        {true, "\x1b[2Jwav", LUMP_FORMAT_DMX, "WAVEWAD_LUMP_FORMAT=\"?[2Jwav\": want dmx or wav"},
        {true, "A-SETTING-THAT-GOES-ON-AND-ON-AND-ON-AND-ON-AND-ON", LUMP_FORMAT_DMX,
         "WAVEWAD_LUMP_FORMAT=\"A-SETTING-THAT-GOES-ON-AND-ON-AND-ON-AND...\": want dmx or wav"},
    };
    // clang-format on
    for (const Row& row : rows) {
        ScopedEnv env;
        if (row.set)
            env.set(LUMP_FORMAT_ENV, row.value);
        else
            env.unset(LUMP_FORMAT_ENV);
        // Set to the other format first, so that a taken value is seen to be written.
        LumpFormat format = row.format == LUMP_FORMAT_DMX ? LUMP_FORMAT_WAV : LUMP_FORMAT_DMX;
        std::string error;
        const bool taken = lump_format_from_env(&format, &error);
        const std::string what = row.set ? "\"" + std::string(row.value) + "\"" : "unset";
        if (row.error == nullptr) {
            EXPECT_TRUE(taken) << what << ": " << error;
            EXPECT_EQ(format, row.format) << what;
        } else {
            EXPECT_FALSE(taken) << what;
            EXPECT_EQ(error, row.error) << what;
        }
    }
}

}  // namespace
