// The settings file through the real profile functions: key order, emptied history keys,
// long histories, and options that are or are not persisted.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "listing/options.h"
#include "settings/settings_file.h"
#include "tests/gui/profile_file.h"

static std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

static std::vector<std::string> Numbered(const char* stem, int count)
{
    std::vector<std::string> entries;
    for (int i = 0; i < count; i++)
        entries.push_back(std::string(stem) + std::to_string(i) + "\\kelvor\\/pub");
    return entries;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultOptions(&g_options);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        UseFreshSettingsFile((std::string("KelvorFTP_") + test->name() + ".ini").c_str());
    }
    void TearDown() override { SetDefaultOptions(&g_options); }
};

// Shutdown order: history first, then options. The file must come out exactly like this,
// and UsePattern must not appear even when it is on.
TEST_F(SettingsFile, FreshFileHasSectionsAndKeysInWritingOrder)
{
    g_options.FileListMode = 1;
    g_options.FileView = 0;
    g_options.DirView = 0;
    g_options.FileInfo = 1;
    g_options.DirInfo = 1;
    g_options.VerInfo = 1;
    g_options.Sort = 0;
    g_options.FileSize = 1;
    g_options.UsePattern = 1;
    strcpy(g_options.PatternString, "*.txt;*.log");
    WriteHistoryEntries({"host1\\kelvor\\/pub", "ソフト\\表\\/能"});
    SaveOptions();

    EXPECT_EQ(ReadSettingsFile(), Lines({
                                      "[PathList]",
                                      "Num=2",
                                      "PATH0=host1\\kelvor\\/pub",
                                      "PATH1=ソフト\\表\\/能",
                                      "PATH2=",
                                      "PATH3=",
                                      "PATH4=",
                                      "PATH5=",
                                      "PATH6=",
                                      "PATH7=",
                                      "PATH8=",
                                      "[CheckStatus]",
                                      "FileListMode=1",
                                      "FileView=0",
                                      "DirView=0",
                                      "FileInfo=1",
                                      "FileSize=1",
                                      "DirInfo=1",
                                      "VerInfo=1",
                                      "Sort=0",
                                      "PatternString=*.txt;*.log",
                                  }));
}

TEST_F(SettingsFile, ShorterHistoryEmptiesTheOldKeys)
{
    WriteHistoryEntries(Numbered("old", 7));
    WriteHistoryEntries(Numbered("new", 3));

    std::string text = ReadSettingsFile();
    EXPECT_NE(text.find("Num=3\r\n"), std::string::npos);
    for (int i = 3; i <= 8; i++)
        EXPECT_NE(text.find("PATH" + std::to_string(i) + "=\r\n"), std::string::npos) << i;
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_EQ(ReadHistoryEntries(), Numbered("new", 3));
}

// More than nine entries: all are read, and all are written back under their own keys.
TEST_F(SettingsFile, TwelveEntriesSurviveReadAndWrite)
{
    std::string file = Lines({"[PathList]", "Num=12"});
    for (int i = 0; i < 12; i++)
        file += "PATH" + std::to_string(i) + "=e" + std::to_string(i) + "\\kelvor\\/pub\r\n";
    WriteSettingsFile(file);

    std::vector<std::string> entries = ReadHistoryEntries();
    EXPECT_EQ(entries, Numbered("e", 12));

    WriteHistoryEntries(entries);
    std::string text = ReadSettingsFile();
    EXPECT_NE(text.find("Num=12\r\n"), std::string::npos);
    EXPECT_NE(text.find("PATH11=e11\\kelvor\\/pub\r\n"), std::string::npos);
    EXPECT_EQ(ReadHistoryEntries(), Numbered("e", 12));
}

// Values are delivered as stored: an empty one stays empty (the history reports it), and a
// Num beyond the keys gives empty values rather than stopping.
TEST_F(SettingsFile, HistoryValuesAreReadAsStored)
{
    WriteSettingsFile(Lines({"[PathList]", "Num=4", "PATH0=a\\b\\c", "PATH1=", "PATH2=x\\y\\z\\secret"}));
    EXPECT_EQ(ReadHistoryEntries(), (std::vector<std::string>{"a\\b\\c", "", "x\\y\\z\\secret", ""}));
}

TEST_F(SettingsFile, NoFileKeepsTheBuiltInDefaults)
{
    LoadOptions();
    ListingOptions defaults;
    SetDefaultOptions(&defaults);
    EXPECT_EQ(memcmp(&g_options, &defaults, sizeof defaults), 0);
    EXPECT_TRUE(ReadHistoryEntries().empty());
}

// Stored values are taken as they are; missing keys keep the current value; a UsePattern key
// that someone put into the file is ignored.
TEST_F(SettingsFile, LoadTakesStoredValuesAndIgnoresUsePattern)
{
    WriteSettingsFile(Lines({"[CheckStatus]", "FileListMode=1", "FileView=5", "DirView=0",
                             "Sort=0", "UsePattern=1", "PatternString=*.c;*.h"}));
    g_options.FileSize = 1;  // no key: must survive
    LoadOptions();
    EXPECT_EQ(g_options.FileListMode, 1);
    EXPECT_EQ(g_options.FileView, 5);
    EXPECT_EQ(g_options.DirView, 0);
    EXPECT_EQ(g_options.Sort, 0);
    EXPECT_EQ(g_options.FileSize, 1);
    EXPECT_EQ(g_options.FileInfo, 0);
    EXPECT_EQ(g_options.UsePattern, 0);
    EXPECT_STREQ(g_options.PatternString, "*.c;*.h");
}

// The longest pattern text the record holds (259 bytes) comes back whole.
TEST_F(SettingsFile, LongestPatternTextRoundTrips)
{
    std::string pattern(259, 'p');
    for (size_t i = 0; i < pattern.size(); i += 10)
        pattern[i] = ';';
    strcpy(g_options.PatternString, pattern.c_str());
    SaveOptions();
    SetDefaultOptions(&g_options);
    LoadOptions();
    EXPECT_EQ(std::string(g_options.PatternString), pattern);
}
