// Escaping for the trace and for messages.
#include "ftpc/trace_text.h"

#include <stdio.h>

// The length of the valid UTF-8 sequence of two or more bytes at `p`, or 0.
static size_t SequenceLength(const unsigned char* p, size_t left) {
    unsigned char c = p[0];
    size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;  // no overlong forms
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (left < n || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < n; i++)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

std::string TraceText(const char* data, size_t length) {
    const unsigned char* p = (const unsigned char*)data;
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        unsigned char c = p[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back((char)c);
            i++;
            continue;
        }
        size_t n = c >= 0x80 ? SequenceLength(p + i, length - i) : 0;
        // U+0080..U+009F: the C1 controls (CSI among them), as C2 80..C2 9F
        if (n > 0 && !(c == 0xC2 && p[i + 1] <= 0x9F)) {
            out.append(data + i, n);
            i += n;
            continue;
        }
        size_t escaped = n > 0 ? n : 1;
        for (size_t k = 0; k < escaped; k++) {
            char code[5];
            snprintf(code, sizeof code, "\\x%02X", p[i + k]);
            out += code;
        }
        i += escaped;
    }
    return out;
}

std::string EscapeControlBytes(const char* data, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)data[i];
        if (c < 0x20 || c == 0x7F) {
            char code[5];
            snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out.push_back((char)c);
        }
    }
    return out;
}
