// The settings file "KelvorFTP.ini": listing options in [CheckStatus], history in [PathList].
#ifndef KELVOR_SETTINGS_SETTINGS_FILE_H
#define KELVOR_SETTINGS_SETTINGS_FILE_H

#include <string>
#include <vector>

// The file name handed to the profile functions. A bare name, so the file lives in the
// Windows directory. Tests point it at a file of their own.
extern const char* g_settingsFileName;

// Reads the persisted fields of g_options; a missing key keeps the field's current value.
// UsePattern has no key and is never touched.
void LoadOptions(void);

// Writes the persisted fields of g_options (UsePattern excepted).
void SaveOptions(void);

// The values of PATH0 .. PATH<Num-1> in index order, as stored (an empty value stays empty).
std::vector<std::string> ReadHistoryEntries(void);

// Rewrites [PathList]: Num, the keys PATH0..PATH8 emptied first, then one key per entry.
// The caller hands in entries that hold no password.
void WriteHistoryEntries(const std::vector<std::string>& entries);

#endif
