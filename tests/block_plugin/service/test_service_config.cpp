// Configuration values of the block plug-in's service.
#include "service/CService.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes a text or a boolean under a key of a fresh CService and reads it back both ways, so no
// case sees another's keys. The parameterised cases run single stored texts through the boolean
// and the string getter; the plain ones cover missing keys, overwriting and the spelling of keys.
struct BoolCase {
    const char* stored;
    bool expected;
};

class ConfigBoolTest : public ::testing::TestWithParam<BoolCase> {};

}  // namespace

// Only the exact text "true" reads as true.
TEST_P(ConfigBoolTest, StoredTextReadsAsBoolean)
{
    CService s;
    s.SetConfigurationValue("DetectFonts", GetParam().stored);
    EXPECT_EQ(s.GetConfigurationBool("DetectFonts"), GetParam().expected) << GetParam().stored;
    // The string getter hands back the text unchanged even where the boolean read is false, so
    // "true " keeps its trailing blank.
    EXPECT_EQ(s.GetConfigurationString("DetectFonts"), GetParam().stored);
}

// Case variants, "1" and "yes" rule out lenient parsing, and the texts with a blank before or
// after rule out trimming.
INSTANTIATE_TEST_SUITE_P(Values, ConfigBoolTest,
                         ::testing::Values(BoolCase{"true", true}, BoolCase{"True", false},
                                           BoolCase{"TRUE", false}, BoolCase{"1", false},
                                           BoolCase{"yes", false}, BoolCase{"", false},
                                           BoolCase{"true ", false}, BoolCase{" true", false},
                                           BoolCase{"false", false}));

TEST(Config, MissingKeysReadAsFalseAndEmpty)
{
    CService s;
    EXPECT_FALSE(s.GetConfigurationBool("ControlByClick"));
    EXPECT_EQ(s.GetConfigurationString("KeyAccelerator"), "");
    // Reading did not create the key: a later boolean write is what is seen.
    s.SetConfigurationBool("KeyAccelerator", false);
    EXPECT_EQ(s.GetConfigurationString("KeyAccelerator"), "false");
}

TEST(Config, BooleanWritesStoreTheirTexts)
{
    CService s;
    s.SetConfigurationBool("CloseOnApply", true);
    EXPECT_EQ(s.GetConfigurationString("CloseOnApply"), "true");
    EXPECT_TRUE(s.GetConfigurationBool("CloseOnApply"));
    s.SetConfigurationBool("CloseOnApply", false);
    EXPECT_EQ(s.GetConfigurationString("CloseOnApply"), "false");
    EXPECT_FALSE(s.GetConfigurationBool("CloseOnApply"));
}

TEST(Config, SettingAKeyAgainKeepsTheLastValue)
{
    CService s;
    s.SetConfigurationValue("KeyAccelerator", "control");
    s.SetConfigurationValue("KeyAccelerator", "control+shift");
    EXPECT_EQ(s.GetConfigurationString("KeyAccelerator"), "control+shift");
    // An empty text is stored like any other value: it replaces "control+shift" rather than
    // leaving it in place.
    s.SetConfigurationValue("KeyAccelerator", "");
    EXPECT_EQ(s.GetConfigurationString("KeyAccelerator"), "");
}

TEST(Config, KeysAreCaseSensitiveAndIndependent)
{
    CService s;
    s.SetConfigurationBool("ShowBaseFonts", true);
    // This key differs from the one above only in case, so a look-up that folds case would
    // overwrite true with false.
    s.SetConfigurationBool("showbasefonts", false);
    s.SetConfigurationValue("ControlByClick", "true");
    EXPECT_TRUE(s.GetConfigurationBool("ShowBaseFonts"));
    EXPECT_FALSE(s.GetConfigurationBool("showbasefonts"));
    EXPECT_TRUE(s.GetConfigurationBool("ControlByClick"));
    // The trailing blank makes this a different, missing key, which reads as false although
    // "ControlByClick" holds "true".
    EXPECT_FALSE(s.GetConfigurationBool("ControlByClick "));
}
