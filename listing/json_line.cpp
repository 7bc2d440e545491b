// JSON Lines objects of the walk's entries and problems.
#include "listing/json_line.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c == 0x7f) {
            char code[8];
            snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

static std::string LastPiece(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "2024-01-05T10:20:30Z" and its precision; null when the server gave no date.
static std::string JsonTime(uint64_t value)
{
    if (value == 0)
        return "\"mtime\":null,\"mtime_precision\":null";
    FILETIME time;
    time.dwLowDateTime = (DWORD)value;
    time.dwHighDateTime = (DWORD)(value >> 32);
    SYSTEMTIME st;
    memset(&st, 0, sizeof st);
    FileTimeToSystemTime(&time, &st);
    // LIST gives minutes, or only a day for older entries; MLSD gives seconds
    const char* precision = st.wSecond || st.wMilliseconds         ? "second"
                            : st.wHour == 0 && st.wMinute == 0 ? "day"
                                                               : "minute";
    char text[96];
    snprintf(text, sizeof text, "\"mtime\":\"%04d-%02d-%02dT%02d:%02d:%02dZ\",\"mtime_precision\":\"%s\"",
             st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, precision);
    return text;
}

std::string JsonEntryLine(const std::string& path, const std::string& name,
                          const SnapshotEntry* e, int depth)
{
    bool dir = e->type == kRemoteDirectory;
    char numbers[64];
    snprintf(numbers, sizeof numbers, "\"size\":%llu,", (unsigned long long)e->size);
    std::string line = "{\"path\":" + JsonString(path) + ",\"name\":" + JsonString(name) +
                       ",\"type\":" + (dir ? "\"dir\"," : "\"file\",") + numbers +
                       JsonTime(e->time);
    snprintf(numbers, sizeof numbers, ",\"depth\":%d}", depth);
    return line + numbers;
}

std::string JsonErrorLine(const std::string& path, const std::string& message)
{
    return "{\"path\":" + JsonString(path) + ",\"name\":" + JsonString(LastPiece(path)) +
           ",\"type\":\"error\",\"message\":" + JsonString(message) + "}";
}
