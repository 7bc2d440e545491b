// Reads and writes the listing options and the history keys through the profile functions.
#include "settings/settings_file.h"

#include <windows.h>

#include "listing/options.h"

const char* g_settingsFileName = "KelvorFTP.ini";

static const char kOptionsSection[] = "CheckStatus";
static const char kHistorySection[] = "PathList";

// The integer switches in the order their keys are read and written.
struct OptionKey {
    const char* name;
    int32_t ListingOptions::*field;
};

static const OptionKey kOptionKeys[] = {
    {"FileListMode", &ListingOptions::FileListMode},
    {"FileView", &ListingOptions::FileView},
    {"DirView", &ListingOptions::DirView},
    {"FileInfo", &ListingOptions::FileInfo},
    {"FileSize", &ListingOptions::FileSize},
    {"DirInfo", &ListingOptions::DirInfo},
    {"VerInfo", &ListingOptions::VerInfo},
    {"Sort", &ListingOptions::Sort},
};

void LoadOptions(void)
{
    for (const OptionKey& key : kOptionKeys) {
        int32_t& field = g_options.*key.field;
        field = (int32_t)GetPrivateProfileIntA(kOptionsSection, key.name, field, g_settingsFileName);
    }
    // The current text is the default; copy it first because the call writes the same buffer.
    char fallback[sizeof g_options.PatternString];
    lstrcpynA(fallback, g_options.PatternString, sizeof fallback);
    GetPrivateProfileStringA(kOptionsSection, "PatternString", fallback, g_options.PatternString,
                             sizeof g_options.PatternString, g_settingsFileName);
}

void SaveOptions(void)
{
    char number[16];
    for (const OptionKey& key : kOptionKeys) {
        wsprintfA(number, "%d", (int)(g_options.*key.field));
        WritePrivateProfileStringA(kOptionsSection, key.name, number, g_settingsFileName);
    }
    WritePrivateProfileStringA(kOptionsSection, "PatternString", g_options.PatternString,
                               g_settingsFileName);
}

std::vector<std::string> ReadHistoryEntries(void)
{
    std::vector<std::string> entries;
    int count = (int)GetPrivateProfileIntA(kHistorySection, "Num", 0, g_settingsFileName);
    for (int i = 0; i < count; i++) {
        char key[16];
        char value[260];
        wsprintfA(key, "PATH%d", i);
        GetPrivateProfileStringA(kHistorySection, key, "", value, sizeof value, g_settingsFileName);
        entries.push_back(value);
    }
    return entries;
}

void WriteHistoryEntries(const std::vector<std::string>& entries)
{
    char key[16];
    char number[16];
    // Num first and the nine usual keys emptied, so the section keeps a fixed order and no
    // value of an older, longer history survives.
    WritePrivateProfileStringA(kHistorySection, "Num", "0", g_settingsFileName);
    for (int i = 0; i < 9; i++) {
        wsprintfA(key, "PATH%d", i);
        WritePrivateProfileStringA(kHistorySection, key, "", g_settingsFileName);
    }
    wsprintfA(number, "%d", (int)entries.size());
    WritePrivateProfileStringA(kHistorySection, "Num", number, g_settingsFileName);
    for (size_t i = 0; i < entries.size(); i++) {
        wsprintfA(key, "PATH%d", (int)i);
        WritePrivateProfileStringA(kHistorySection, key, entries[i].c_str(), g_settingsFileName);
    }
}
