// The connection history in a real combo box with id 1000, loaded from and saved to a real
// settings file: empty entries, passwords cut off, the case-insensitive move to the top and
// the limit of nine entries.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "resources/ids.h"
#include "settings/history.h"
#include "settings/settings_file.h"
#include "tests/gui/profile_file.h"

// The front end's side of the history, supplied here: the dialog and a recorder of boxes.
HWND g_mainDialog;
static std::vector<std::string> s_alerts;

void HistoryAlert(const char* text)
{
    s_alerts.push_back(text);
}

static HWND List(void)
{
    return GetDlgItem(g_mainDialog, IDC_CONNECTION);
}

static std::vector<std::string> ListEntries(void)
{
    std::vector<std::string> entries;
    int count = (int)SendMessageA(List(), CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[1024];
        SendMessageA(List(), CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        entries.push_back(text);
    }
    return entries;
}

static void FillList(const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries)
        SendMessageA(List(), CB_ADDSTRING, 0, (LPARAM)entry.c_str());
}

static std::vector<std::string> Keys(const char* stem, int count)
{
    std::vector<std::string> keys;
    for (int i = 0; i < count; i++)
        keys.push_back(std::string(stem) + std::to_string(i) + "\\kelvor\\/pub");
    return keys;
}

class History : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_alerts.clear();
        g_mainDialog = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(g_mainDialog != NULL) << "no window station (is DISPLAY set?)";
        // Like the template: a drop-down combo that does not sort.
        HWND list = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL,
                                    0, 0, 200, 200, g_mainDialog, (HMENU)(INT_PTR)IDC_CONNECTION, NULL, NULL);
        ASSERT_TRUE(list != NULL);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        UseFreshSettingsFile((std::string("KelvorFTP_History") + test->name() + ".ini").c_str());
    }
    void TearDown() override { DestroyWindow(g_mainDialog); }
};

TEST_F(History, EmptyEntryIsReportedOnceAndSkipped)
{
    WriteSettingsFile("[PathList]\r\nNum=3\r\nPATH0=a\\kelvor\\/one\r\nPATH1=\r\nPATH2=c\\kelvor\\/three\r\n");
    LoadHistory();
    EXPECT_EQ(s_alerts, (std::vector<std::string>{"INI登録内容不正！？"}));
    EXPECT_EQ(ListEntries(), (std::vector<std::string>{"a\\kelvor\\/one", "c\\kelvor\\/three"}));
}

// Entries stored with a password part (older files, hand edits) load without it. The cut is
// at the third separator byte that is a character of its own: the 0x5C trail bytes of ソ and
// 表 do not count, and a 0x5C inside the password stays with the password.
TEST_F(History, LoadedEntriesLoseTheirPassword)
{
    WriteSettingsFile("[PathList]\r\nNum=4\r\n"
                      "PATH0=host\\kelvor\\/pub\\kelvor-pw\r\n"
                      "PATH1=ソフト\\表示\\/ソ\\pw\\with\\backslashes\r\n"
                      "PATH2=host\\kelvor\\\\\r\n"
                      "PATH3=only\\two\r\n");
    LoadHistory();
    EXPECT_TRUE(s_alerts.empty());
    EXPECT_EQ(ListEntries(), (std::vector<std::string>{"host\\kelvor\\/pub", "ソフト\\表示\\/ソ", "host\\kelvor\\",
                                                       "only\\two"}));
}

// Loading is not capped; the first addition cuts the list to nine.
TEST_F(History, LoadedListIsNotCappedUntilAnAddition)
{
    WriteHistoryEntries(Keys("h", 12));
    LoadHistory();
    EXPECT_EQ(ListEntries(), Keys("h", 12));

    AddToHistory("new\\kelvor\\/pub\\pw");
    std::vector<std::string> expected = {"new\\kelvor\\/pub"};
    std::vector<std::string> kept = Keys("h", 8);
    expected.insert(expected.end(), kept.begin(), kept.end());
    EXPECT_EQ(ListEntries(), expected);
}

struct AddCase {
    const char* name;
    const char* added;
    std::vector<std::string> expected;
};

// A list of nine: h0 (newest) .. h8 (oldest), with entry 5 in mixed case.
static const std::vector<std::string> kNine = {"h0\\kelvor\\/pub", "h1\\kelvor\\/pub", "h2\\kelvor\\/pub",
                                               "h3\\kelvor\\/pub", "h4\\kelvor\\/pub", "Srv5\\Kelvor\\/Pub",
                                               "h6\\kelvor\\/pub", "h7\\kelvor\\/pub", "h8\\kelvor\\/pub"};

static const AddCase kAddCases[] = {
    {"SameKeyOtherCaseMovesToTopInNewCase", "SRV5\\kelvor\\/PUB\\secret",
     {"SRV5\\kelvor\\/PUB", "h0\\kelvor\\/pub", "h1\\kelvor\\/pub", "h2\\kelvor\\/pub", "h3\\kelvor\\/pub",
      "h4\\kelvor\\/pub", "h6\\kelvor\\/pub", "h7\\kelvor\\/pub", "h8\\kelvor\\/pub"}},
    {"NewKeyDropsTheOldest", "fresh\\kelvor\\/pub\\pw",
     {"fresh\\kelvor\\/pub", "h0\\kelvor\\/pub", "h1\\kelvor\\/pub", "h2\\kelvor\\/pub", "h3\\kelvor\\/pub",
      "h4\\kelvor\\/pub", "Srv5\\Kelvor\\/Pub", "h6\\kelvor\\/pub", "h7\\kelvor\\/pub"}},
    {"NewestAgainStaysSingle", "h0\\kelvor\\/pub\\other-pw", kNine},
    {"DifferentPasswordSameKey", "h8\\kelvor\\/pub\\x",
     {"h8\\kelvor\\/pub", "h0\\kelvor\\/pub", "h1\\kelvor\\/pub", "h2\\kelvor\\/pub", "h3\\kelvor\\/pub",
      "h4\\kelvor\\/pub", "Srv5\\Kelvor\\/Pub", "h6\\kelvor\\/pub", "h7\\kelvor\\/pub"}},
};

TEST_F(History, AddToFullList)
{
    for (const AddCase& c : kAddCases) {
        SendMessageA(List(), CB_RESETCONTENT, 0, 0);
        FillList(kNine);
        AddToHistory(c.added);
        EXPECT_EQ(ListEntries(), c.expected) << c.name;
    }
    EXPECT_TRUE(s_alerts.empty());
}

TEST_F(History, AddToShortListKeepsOrder)
{
    FillList({"a\\k\\/1", "b\\k\\/2", "c\\k\\/3"});
    AddToHistory("B\\K\\/2\\pw");
    EXPECT_EQ(ListEntries(), (std::vector<std::string>{"B\\K\\/2", "a\\k\\/1", "c\\k\\/3"}));
    AddToHistory("d\\k\\/4\\pw");
    EXPECT_EQ(ListEntries(), (std::vector<std::string>{"d\\k\\/4", "B\\K\\/2", "a\\k\\/1", "c\\k\\/3"}));
}

// Saved in list order; nothing after a third separator reaches the file, whatever the list
// was given; an entry too long to read back is saved empty.
TEST_F(History, SaveWritesListOrderWithoutPasswords)
{
    std::string tooLong(300, 'x');
    FillList({"top\\kelvor\\/pub", "raw\\kelvor\\/pub\\leaked-pw", tooLong});
    SaveHistory();
    EXPECT_EQ(ReadHistoryEntries(), (std::vector<std::string>{"top\\kelvor\\/pub", "raw\\kelvor\\/pub", ""}));
    EXPECT_EQ(ReadSettingsFile().find("leaked-pw"), std::string::npos);
}

// Save, then load into an empty list: the same entries in the same order.
TEST_F(History, SaveThenLoadRoundTrips)
{
    std::vector<std::string> entries = {"ソフト\\表\\/能", "b\\k\\/2", "c\\k\\"};
    FillList(entries);
    SaveHistory();
    SendMessageA(List(), CB_RESETCONTENT, 0, 0);
    LoadHistory();
    EXPECT_EQ(ListEntries(), entries);
    EXPECT_TRUE(s_alerts.empty());
}
