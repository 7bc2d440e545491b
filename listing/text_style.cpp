// Both glyph sets as bytes, so the result does not depend on the compiler's execution charset.
#include "listing/text_style.h"

#include "platform/platform.h"

// Supplies the fixed byte strings from which the walker builds tree lines and error lines: two
// constant tables point at them, MakeStyle copies one and sets its line end, and the result lives
// in g_textStyle, at startup or after SetListingTextStyle.
static const char kCp932Branch[] = "\x84\xa5\x84\x9f";
static const char kCp932Last[] = "\x84\xa4\x84\x9f";
static const char kCp932Pipe[] = "\x84\xa0\x20\x20";
// 指定ディレクトリを誤っています。
static const char kCp932BadDir[] =
    "\x8e\x77\x92\xe8\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xf0\x8c\xeb\x82\xc1"
    "\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42";
// 階層が深すぎるため、この下は省略しました。
static const char kCp932TooDeep[] =
    "\x8a\x4b\x91\x77\x82\xaa\x90\x5b\x82\xb7\x82\xac\x82\xe9\x82\xbd\x82\xdf\x81\x41\x82\xb1"
    "\x82\xcc\x89\xba\x82\xcd\x8f\xc8\x97\xaa\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

static const char kUtf8Branch[] = "\xe2\x94\x9c\xe2\x94\x80";
static const char kUtf8Last[] = "\xe2\x94\x94\xe2\x94\x80";
// Five bytes against four in CP932, so a prefix's byte length is no measure of its columns.
static const char kUtf8Pipe[] = "\xe2\x94\x82\x20\x20";
static const char kUtf8BadDir[] =
    "\xe6\x8c\x87\xe5\xae\x9a\xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac\xe3\x82\xaf\xe3\x83\x88\xe3\x83"
    "\xaa\xe3\x82\x92\xe8\xaa\xa4\xe3\x81\xa3\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe\xe3\x81\x99\xe3"
    "\x80\x82";
static const char kUtf8TooDeep[] =
    "\xe9\x9a\x8e\xe5\xb1\xa4\xe3\x81\x8c\xe6\xb7\xb1\xe3\x81\x99\xe3\x81\x8e\xe3\x82\x8b\xe3\x81"
    "\x9f\xe3\x82\x81\xe3\x80\x81\xe3\x81\x93\xe3\x81\xae\xe4\xb8\x8b\xe3\x81\xaf\xe7\x9c\x81\xe7"
    "\x95\xa5\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82";

// Four columns, like a two-column pipe glyph plus two spaces, so entries below a last branch stay
// aligned.
static const char kBlank[] = "    ";

// Initialized by position: the values must keep the field order of ListingTextStyle.
static const ListingTextStyle kCp932Style = {kCp932Branch, kCp932Last, kCp932Pipe, kBlank, "\r\n",
                                             kCp932BadDir, kCp932TooDeep};
static const ListingTextStyle kUtf8Style = {kUtf8Branch, kUtf8Last, kUtf8Pipe, kBlank, "\n",
                                            kUtf8BadDir, kUtf8TooDeep};

static ListingTextStyle MakeStyle(int cp932, int crlf)
{
    ListingTextStyle style = cp932 ? kCp932Style : kUtf8Style;
    // Overrides the table's own line end, so cp932 = 1 with crlf = 0 gives CP932 glyphs ending in
    // "\n".
    style.lineEnd = crlf ? "\r\n" : "\n";
    return style;
}

ListingTextStyle g_textStyle = MakeStyle(kPlatformListingCp932, kPlatformListingCrlf);

void SetListingTextStyle(int cp932, int crlf)
{
    // Replaced without a lock while the walker reads it for each line, so call this before a walk
    // starts.
    g_textStyle = MakeStyle(cp932, crlf);
}
