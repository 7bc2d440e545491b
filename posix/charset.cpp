// ConvertNameText (win32.h) over iconv: one descriptor per pair of sets and thread, kept.
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <string>

#include "posix/win32.h"

namespace {

struct Converter {
    std::string from, to;
    iconv_t cd;
};

// A thread's descriptors: a handful of pairs at most (the server's set, the listing's).
struct Converters {
    Converter list[8];
    int count = 0;
    ~Converters() {
        for (int i = 0; i < count; i++) iconv_close(list[i].cd);
    }
};

thread_local Converters t_converters;

iconv_t ConverterFor(const char* from, const char* to) {
    Converters& all = t_converters;
    for (int i = 0; i < all.count; i++)
        if (all.list[i].from == from && all.list[i].to == to) {
            iconv(all.list[i].cd, NULL, NULL, NULL, NULL);  // back to the initial state
            return all.list[i].cd;
        }
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1 || all.count == 8) return cd;
    all.list[all.count].from = from;
    all.list[all.count].to = to;
    all.list[all.count].cd = cd;
    all.count++;
    return cd;
}

}  // namespace

int ConvertNameText(const char* from, const char* to, const char* in, size_t length,
                    std::string* out) {
    out->clear();
    iconv_t cd = ConverterFor(from, to);
    if (cd == (iconv_t)-1) return 0;
    int kept = 0;
    for (int i = 0; i < t_converters.count; i++) kept |= t_converters.list[i].cd == cd;
    char buffer[1024];
    char* inp = const_cast<char*>(in);
    size_t inLeft = length;
    int ok = 1;
    while (ok && inLeft > 0) {
        char* outp = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        out->append(buffer, (size_t)(outp - buffer));
        // EILSEQ, EINVAL: no character of `from`, or none of `to`; a count above 0: characters
        // converted only approximately
        if (r == (size_t)-1 ? errno != E2BIG : r > 0) ok = 0;
    }
    if (ok) {
        char* outp = buffer;
        size_t outLeft = sizeof buffer;
        if (iconv(cd, NULL, NULL, &outp, &outLeft) == (size_t)-1) ok = 0;
        out->append(buffer, (size_t)(outp - buffer));
    }
    if (!kept) iconv_close(cd);
    if (!ok) out->clear();
    return ok;
}
