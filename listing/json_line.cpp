// JSON Lines objects of the walk's entries and problems.
#include "listing/json_line.h"

#include <stdio.h>
#include <string.h>

#include "listing/text_style.h"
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

// The time as far as the listing gave it ("2024-01-05", "2024-01-05T10:20",
// "2024-01-05T10:20:30") with its zone: "Z" for UTC (MLSD), the server's offset where the user
// named it, else none (the server's clock, zone unknown); and its precision. Null when the
// listing gave no time.
static std::string JsonTime(const SnapshotEntry* e)
{
    if (e->time == 0 || e->timePrecision == kRemoteTimeNone)
        return "\"mtime\":null,\"mtime_precision\":null";
    uint64_t value = e->time;
    std::string zone;
    if (e->timeUtc) {
        zone = "Z";
    } else if (g_listingForm.serverZoneKnown) {
        int minutes = g_listingForm.serverZoneMinutes;
        char offset[16];
        snprintf(offset, sizeof offset, "%c%02d:%02d", minutes < 0 ? '-' : '+',
                 (minutes < 0 ? -minutes : minutes) / 60, (minutes < 0 ? -minutes : minutes) % 60);
        zone = minutes == 0 ? "Z" : offset;
    }
    FILETIME time;
    time.dwLowDateTime = (DWORD)value;
    time.dwHighDateTime = (DWORD)(value >> 32);
    SYSTEMTIME st;
    memset(&st, 0, sizeof st);
    FileTimeToSystemTime(&time, &st);
    char text[96];
    const char* precision;
    if (e->timePrecision == kRemoteTimeDay) {
        snprintf(text, sizeof text, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
        precision = "day";
        zone.clear();  // a day has no time of day to put in a zone
    } else if (e->timePrecision == kRemoteTimeMinute) {
        snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", st.wYear, st.wMonth, st.wDay,
                 st.wHour, st.wMinute);
        precision = "minute";
    } else {
        snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                 st.wHour, st.wMinute, st.wSecond);
        precision = "second";
    }
    return std::string("\"mtime\":\"") + text + zone + "\",\"mtime_precision\":\"" + precision +
           "\"";
}

static std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string JsonEntryLine(const std::string& path, const std::string& name,
                          const std::string& serverName, const std::string& target,
                          const SnapshotEntry* e, int depth)
{
    const char* type = e->type == kRemoteDirectory ? "\"dir\","
                       : e->type == kRemoteLink    ? "\"link\","
                                                   : "\"file\",";
    std::string line = "{\"path\":" + JsonString(path) + ",\"name\":" + JsonString(name);
    // where the name was converted or escaped, the server's own bytes too, so that two names
    // never print as one
    if (serverName != name)
        line += ",\"name_bytes\":\"" + Hex(serverName) + "\"";
    line += std::string(",\"type\":") + type;
    if (e->type == kRemoteLink && !target.empty())
        line += "\"target\":" + JsonString(target) + ",";
    char numbers[64];
    if (e->sizeKnown)
        snprintf(numbers, sizeof numbers, "\"size\":%llu,%s", (unsigned long long)e->size,
                 e->sizeApprox ? "\"size_approx\":true," : "");
    else
        snprintf(numbers, sizeof numbers, "\"size\":null,");
    line += numbers + JsonTime(e);
    snprintf(numbers, sizeof numbers, ",\"depth\":%d}", depth);
    return line + numbers;
}

std::string JsonErrorLine(const std::string& path, const std::string& message)
{
    return "{\"path\":" + JsonString(path) + ",\"name\":" + JsonString(LastPiece(path)) +
           ",\"type\":\"error\",\"message\":" + JsonString(message) + "}";
}
