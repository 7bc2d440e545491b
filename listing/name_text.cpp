// Names in the listing's own encoding (name_text.h): each name decoded by itself, converted
// with the platform's ConvertNameText, and what cannot be written escaped byte by byte.
#include "listing/name_text.h"

#include <stdio.h>
#include <string.h>

#include "listing/text_style.h"
#include "platform/platform.h"

namespace {

enum Set { kUtf8, kCp932, kEucJp, kLatin1 };

const char* const kSetNames[] = {"UTF-8", "CP932", "EUC-JP", "ISO-8859-1"};

ServerNameEncoding g_serverNames = kServerNamesAuto;

}  // namespace

size_t Utf8Length(const unsigned char* p, size_t left)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            low = 0xA0;  // no overlong forms
        if (c == 0xED)
            high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;  // nothing past U+10FFFF
    } else
        return 0;
    if (left < n || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < n; i++)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return n;
}

namespace {


int ValidUtf8(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n;) {
        size_t k = Utf8Length(p + i, n - i);
        if (!k)
            return 0;
        i += k;
    }
    return 1;
}

// The bytes of the character at p as the set's structure has it (at least 1; whether it is a
// character of the set the conversion tells). For UTF-8 an invalid byte stands alone.
size_t CharLength(Set set, const unsigned char* p, size_t left)
{
    unsigned char c = p[0];
    switch (set) {
    case kUtf8: {
        size_t n = Utf8Length(p, left);
        return n ? n : 1;
    }
    case kCp932:
        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && left >= 2 &&
            ((p[1] >= 0x40 && p[1] <= 0x7E) || (p[1] >= 0x80 && p[1] <= 0xFC)))
            return 2;
        return 1;
    case kEucJp:
        if (c == 0x8E && left >= 2 && p[1] >= 0xA1 && p[1] <= 0xDF)
            return 2;
        if (c == 0x8F && left >= 3 && p[1] >= 0xA1 && p[1] <= 0xFE && p[2] >= 0xA1 && p[2] <= 0xFE)
            return 3;
        if (c >= 0xA1 && c <= 0xFE && left >= 2 && p[1] >= 0xA1 && p[1] <= 0xFE)
            return 2;
        return 1;
    case kLatin1:
        return 1;
    }
    return 1;
}

// Control characters (C0, DEL, C1) and the backslash: always escaped; so are CP932's single
// bytes that JIS gives no character (Windows' table maps 80 to a C1 control, A0 and FD..FF to
// private characters; glibc's maps them to nothing), so that both builds write them alike.
int MustEscape(Set set, const unsigned char* p, size_t n)
{
    if (n == 1)
        return p[0] < 0x20 || p[0] == 0x7F || p[0] == '\\' ||
               (set == kLatin1 && p[0] >= 0x80 && p[0] <= 0x9F) ||
               (set == kCp932 && (p[0] == 0x80 || p[0] == 0xA0 || p[0] >= 0xFD));
    return set == kUtf8 && n == 2 && p[0] == 0xC2 && p[1] <= 0x9F;
}

void Escape(const unsigned char* p, size_t n, std::string* out)
{
    for (size_t i = 0; i < n; i++) {
        char code[8];
        snprintf(code, sizeof code, "\\x%02X", p[i]);
        *out += code;
    }
}

// `in` written in `to`, exactly and back again: 1 with *out set.
int Convert(Set from, Set to, const char* in, size_t n, std::string* out)
{
    if (from == to) {
        // no conversion to make: only whether these are characters of the set
        std::string probe;
        if (from == kUtf8 ? !ValidUtf8((const unsigned char*)in, n)
                          : !ConvertNameText(kSetNames[from], kSetNames[kUtf8], in, n, &probe))
            return 0;
        out->assign(in, n);
        return 1;
    }
    std::string back;
    return ConvertNameText(kSetNames[from], kSetNames[to], in, n, out) &&
           ConvertNameText(kSetNames[to], kSetNames[from], out->data(), out->size(), &back) &&
           back.size() == n && memcmp(back.data(), in, n) == 0;
}

Set SourceOf(const unsigned char* p, size_t n)
{
    switch (g_serverNames) {
    case kServerNamesUtf8: return kUtf8;
    case kServerNamesCp932: return kCp932;
    case kServerNamesEucJp: return kEucJp;
    case kServerNamesLatin1: return kLatin1;
    case kServerNamesAuto: break;
    }
    return ValidUtf8(p, n) ? kUtf8 : kCp932;
}

}  // namespace

void SetServerNameEncoding(ServerNameEncoding encoding)
{
    g_serverNames = encoding;
}

ServerNameEncoding GetServerNameEncoding(void)
{
    return g_serverNames;
}

int ParseServerNameEncoding(const char* text, ServerNameEncoding* out)
{
    static const struct {
        const char* name;
        ServerNameEncoding encoding;
    } kNames[] = {
        {"auto", kServerNamesAuto},       {"utf-8", kServerNamesUtf8},
        {"utf8", kServerNamesUtf8},       {"cp932", kServerNamesCp932},
        {"shift_jis", kServerNamesCp932}, {"sjis", kServerNamesCp932},
        {"euc-jp", kServerNamesEucJp},    {"eucjp", kServerNamesEucJp},
        {"latin1", kServerNamesLatin1},   {"iso-8859-1", kServerNamesLatin1},
    };
    for (const auto& n : kNames)
        if (lstrcmpiA(text, n.name) == 0) {
            *out = n.encoding;
            return 1;
        }
    return 0;
}

std::string ShownName(const char* raw, size_t length)
{
    const unsigned char* p = (const unsigned char*)raw;
    int plain = 1;  // printable ASCII without a backslash: the same bytes in every set
    for (size_t i = 0; i < length && plain; i++)
        plain = p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\';
    if (plain)
        return std::string(raw, length);

    Set from = SourceOf(p, length);
    Set to = g_textStyle.cp932 ? kCp932 : kUtf8;
    std::string out;
    // The whole name at once first; character by character only when that fails.
    int escapes = 0;
    for (size_t i = 0; i < length && !escapes;) {
        size_t n = CharLength(from, p + i, length - i);
        escapes = MustEscape(from, p + i, n);
        i += n;
    }
    if (!escapes && Convert(from, to, raw, length, &out))
        return out;
    out.clear();
    std::string piece;
    for (size_t i = 0; i < length;) {
        size_t n = CharLength(from, p + i, length - i);
        if (MustEscape(from, p + i, n))
            Escape(p + i, n, &out);
        else if (n == 1 && p[i] < 0x80)
            out += (char)p[i];
        else if (Convert(from, to, raw + i, n, &piece))
            out += piece;
        else
            Escape(p + i, n, &out);
        i += n;
    }
    return out;
}

std::string ShownName(const std::string& raw)
{
    return ShownName(raw.data(), raw.size());
}
