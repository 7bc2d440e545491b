// A settings file per test case, so cases never see each other's keys.
#include "tests/gui/profile_file.h"

#include <windows.h>

#include <stdio.h>

#include "settings/settings_file.h"

static std::string s_name;

static std::string FullPath(void)
{
    char directory[MAX_PATH];
    GetWindowsDirectoryA(directory, sizeof directory);
    return std::string(directory) + "\\" + s_name;
}

// Wine keeps profile files cached; this writes back and forgets the cached copy.
static void FlushProfileCache(void)
{
    WritePrivateProfileStringA(NULL, NULL, NULL, s_name.c_str());
}

void UseFreshSettingsFile(const char* name)
{
    s_name = name;
    g_settingsFileName = s_name.c_str();
    FlushProfileCache();
    DeleteFileA(FullPath().c_str());
}

std::string ReadSettingsFile(void)
{
    FlushProfileCache();
    std::string text;
    FILE* file = fopen(FullPath().c_str(), "rb");
    if (!file)
        return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    fclose(file);
    return text;
}

void WriteSettingsFile(const std::string& text)
{
    FlushProfileCache();
    FILE* file = fopen(FullPath().c_str(), "wb");
    if (!file)
        return;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}
