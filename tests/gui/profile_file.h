// Helpers of the settings tests: a settings file of their own in the Windows directory.
#ifndef KELVOR_TESTS_GUI_PROFILE_FILE_H
#define KELVOR_TESTS_GUI_PROFILE_FILE_H

#include <string>

// Points the settings code at a fresh file `name` (bare, so it lives in the Windows directory
// like the real one) and removes any earlier copy.
void UseFreshSettingsFile(const char* name);

// The file's bytes, as the profile functions left them on disk.
std::string ReadSettingsFile(void);

// Replaces the file with `text` (lines ending in CR LF).
void WriteSettingsFile(const std::string& text);

#endif
