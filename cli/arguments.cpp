// kelvorftp-cli's command line: getopt_long (glibc, and mingw-w64's own) over argv.
#include "cli/arguments.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

static const char kUsageHead[] =
    "usage: kelvorftp-cli [options] [--] CONNECTION_TEXT\n"
    "  CONNECTION_TEXT  server\\account\\directory\\password (server may be host:port or\n"
    "                   [IPv6]:port); \"-\" reads it from standard input\n"
    "  --list           full server paths instead of a tree\n"
    "  --no-files       no lines for files\n"
    "  --dirs, --no-dirs  lines for directories (default: on in tree mode, off in list mode)\n"
    "  --file-dates     last-write date on file lines\n"
    "  --dir-dates      last-write date on directory lines\n"
    "  --sizes          size on file lines\n"
    "  --no-sort        keep the server's order\n"
    "  --pattern TEXT   only files matching the ';'-separated patterns (e.g. \"*.html;*.jpg\")\n"
    "  -o, --output FILE  listing file (default: the temporary directory's KelvorFTP_Temp.txt;\n"
    "                   \"-\" writes to standard output)\n"
    "  --open           open the finished listing with the desktop's default program\n"
    "  --active, --passive  data connection mode (default: ";
static const char kUsageTail[] =
    ")\n"
    "  --encoding cp932|utf-8  tree glyphs and the listing's own texts\n"
    "  --server-encoding auto|utf-8|cp932|euc-jp|latin1  how the server's names are read\n"
    "                   (default auto: valid UTF-8 as UTF-8, else CP932)\n"
    "  --crlf, --lf     line ends\n"
    "  --connections N  directories fetched at once over up to N connections (default 8;\n"
    "                   1 walks strictly one directory after another); the listing is the same\n"
    "  --tls            require TLS (AUTH TLS); ftpes://SERVER in the connection text too;\n"
    "                   ftps://SERVER is implicit TLS, port 990 by default\n"
    "  --no-tls         never TLS (default: TLS when the server offers it, its certificate\n"
    "                   then verified)\n"
    "  --tls-ca FILE    also trust the authorities of this PEM file\n"
    "  --insecure       do not check the server's certificate (said on standard error)\n"
    "  -q, --quiet      no progress line\n"
    "  -h, --help, --version\n"
    "Ctrl+C stops the job at once; the lines written so far stay in the listing.\n"
    "exit codes:\n"
    "  0    the listing was written, complete\n"
    "  3    the listing was written but is incomplete: each problem (a directory that\n"
    "       cannot be entered, a listing that failed, a lost connection) has its line\n"
    "       \"kelvorftp-cli: incomplete: PATH: WHY\" on standard error\n"
    "  1    the job failed (its message on standard error)\n"
    "  2    usage error\n"
    "  130  interrupted by Ctrl+C\n";

// Values of the long options, apart from every short option's character, so that getopt's
// optopt tells which form a faulty one had.
enum {
    kOptList = 256,
    kOptNoFiles,
    kOptDirs,
    kOptNoDirs,
    kOptFileDates,
    kOptDirDates,
    kOptSizes,
    kOptNoSort,
    kOptPattern,
    kOptOutput,
    kOptOpen,
    kOptActive,
    kOptPassive,
    kOptEncoding,
    kOptServerEncoding,
    kOptConnections,
    kOptCrlf,
    kOptLf,
    kOptQuiet,
    kOptTls,
    kOptNoTls,
    kOptTlsCa,
    kOptInsecure,
    kOptHelp,
    kOptVersion,
};

// '-': each operand comes back in its place as option 1, whatever POSIXLY_CORRECT says, so
// options may follow the connection text; ':': getopt stays quiet and returns ':' for a
// missing value.
static const char kShortOptions[] = "-:o:qh";

static const struct option kLongOptions[] = {
    {"list", no_argument, NULL, kOptList},
    {"no-files", no_argument, NULL, kOptNoFiles},
    {"dirs", no_argument, NULL, kOptDirs},
    {"no-dirs", no_argument, NULL, kOptNoDirs},
    {"file-dates", no_argument, NULL, kOptFileDates},
    {"dir-dates", no_argument, NULL, kOptDirDates},
    {"sizes", no_argument, NULL, kOptSizes},
    {"no-sort", no_argument, NULL, kOptNoSort},
    {"pattern", required_argument, NULL, kOptPattern},
    {"output", required_argument, NULL, kOptOutput},
    {"open", no_argument, NULL, kOptOpen},
    {"active", no_argument, NULL, kOptActive},
    {"passive", no_argument, NULL, kOptPassive},
    {"encoding", required_argument, NULL, kOptEncoding},
    {"server-encoding", required_argument, NULL, kOptServerEncoding},
    {"connections", required_argument, NULL, kOptConnections},
    {"crlf", no_argument, NULL, kOptCrlf},
    {"lf", no_argument, NULL, kOptLf},
    {"quiet", no_argument, NULL, kOptQuiet},
    {"tls", no_argument, NULL, kOptTls},
    {"no-tls", no_argument, NULL, kOptNoTls},
    {"tls-ca", required_argument, NULL, kOptTlsCa},
    {"insecure", no_argument, NULL, kOptInsecure},
    {"help", no_argument, NULL, kOptHelp},
    {"version", no_argument, NULL, kOptVersion},
    {NULL, 0, NULL, 0},
};

// "-x" or "--name" of an option value, as the user may have written it.
static std::string OptionName(int value)
{
    if (value < kOptList)
        return std::string("-") + (char)value;
    for (const struct option* o = kLongOptions; o->name; o++) {
        if (o->val == value)
            return std::string("--") + o->name;
    }
    return "?";
}

// A value missing where one is needed, or given ("--list=x") where none is taken; getopt
// reports the second as ':' or '?' depending on the C library.
static std::string ValueProblem(int value)
{
    switch (value) {
    case 'o':
    case kOptOutput:
        return OptionName(value) + " needs a file name";
    case kOptPattern:
        return "--pattern needs a text";
    case kOptEncoding:
        return "--encoding needs cp932 or utf-8";
    case kOptServerEncoding:
        return "--server-encoding needs auto, utf-8, cp932, euc-jp or latin1";
    case kOptConnections:
        return "--connections needs a number from 1 to 64";
    case kOptTlsCa:
        return "--tls-ca needs a file name";
    default:
        return OptionName(value) + " takes no value";
    }
}

// getopt's '?' for anything but a value: a short option it does not know, or a long one it
// does not know or that abbreviates several.
static std::string BadOption(int value, const char* element)
{
    if (value >= kOptList)
        return ValueProblem(value);
    if (value != 0)
        return "unknown option " + OptionName(value);
    std::string text = element;
    size_t equals = text.find('=');
    if (equals != std::string::npos)
        text.erase(equals);
    int matches = 0;
    if (text.size() > 2) {
        for (const struct option* o = kLongOptions; o->name; o++)
            matches += strncmp(o->name, text.c_str() + 2, text.size() - 2) == 0;
    }
    return (matches > 1 ? "ambiguous option " : "unknown option ") + text;
}

static int ParseEncoding(const std::string& name, int* cp932)
{
    if (name == "cp932" || name == "CP932" || name == "shift_jis")
        *cp932 = 1;
    else if (name == "utf-8" || name == "UTF-8" || name == "utf8")
        *cp932 = 0;
    else
        return 0;
    return 1;
}

CliParseResult ParseCliArguments(int argc, char** argv, CliArguments* out, std::string* error)
{
    SetDefaultOptions(&out->options);
    out->connection.clear();
    out->output.clear();
    out->openWhenDone = 0;
    out->connectFlags = kPlatformConnectFlags;
    out->cp932 = kPlatformListingCp932;
    out->serverNames = kServerNamesAuto;
    out->crlf = kPlatformListingCrlf;
    out->quiet = 0;
    out->connections = 8;
    out->tlsMode = kPlatformHasTls ? kPlatformTlsAuto : kPlatformTlsNever;
    out->tlsCa.clear();
    out->insecure = 0;
    int dirs = -1;
    std::vector<std::string> operands;

    opterr = 0;
    for (;;) {
        int c = getopt_long(argc, argv, kShortOptions, kLongOptions, NULL);
        if (c == -1)
            break;
        std::string value = optarg ? optarg : "";
        switch (c) {
        case 1:
            operands.push_back(value);
            break;
        case kOptHelp:
        case 'h':
            return kCliHelp;
        case kOptVersion:
            return kCliVersion;
        case kOptList:
            out->options.FileListMode = 1;
            break;
        case kOptNoFiles:
            out->options.FileView = 0;
            break;
        case kOptDirs:
            dirs = 1;
            break;
        case kOptNoDirs:
            dirs = 0;
            break;
        case kOptFileDates:
            out->options.FileInfo = 1;
            break;
        case kOptDirDates:
            out->options.DirInfo = 1;
            break;
        case kOptSizes:
            out->options.FileSize = 1;
            break;
        case kOptNoSort:
            out->options.Sort = 0;
            break;
        case kOptPattern:
            if (value.size() >= sizeof out->options.PatternString) {
                *error = "the pattern text is longer than 259 bytes";
                return kCliUsageError;
            }
            out->options.UsePattern = 1;
            memcpy(out->options.PatternString, value.c_str(), value.size() + 1);
            break;
        case 'o':
        case kOptOutput:
            if (value.empty()) {
                *error = ValueProblem(c);
                return kCliUsageError;
            }
            out->output = value;
            break;
        case kOptOpen:
            out->openWhenDone = 1;
            break;
        case kOptActive:
            out->connectFlags = 1;
            break;
        case kOptPassive:
            out->connectFlags = INTERNET_FLAG_PASSIVE;
            break;
        case kOptEncoding:
            if (!ParseEncoding(value, &out->cp932)) {
                *error = "unknown encoding \"" + value + "\" (cp932 or utf-8)";
                return kCliUsageError;
            }
            break;
        case kOptServerEncoding:
            if (!ParseServerNameEncoding(value.c_str(), &out->serverNames)) {
                *error = "unknown server encoding \"" + value +
                         "\" (auto, utf-8, cp932, euc-jp or latin1)";
                return kCliUsageError;
            }
            break;
        case kOptConnections: {
            char* end = NULL;
            long n = strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || n < 1 || n > 64) {
                *error = "--connections needs a number from 1 to 64, not \"" + value + "\"";
                return kCliUsageError;
            }
            out->connections = (int)n;
            break;
        }
        case kOptCrlf:
            out->crlf = 1;
            break;
        case kOptLf:
            out->crlf = 0;
            break;
        case 'q':
        case kOptQuiet:
            out->quiet = 1;
            break;
        case kOptTls:
        case kOptTlsCa:
        case kOptInsecure:
            if (!kPlatformHasTls) {
                *error = OptionName(c) + ": this build has no TLS";
                return kCliUsageError;
            }
            if (c == kOptTls)
                out->tlsMode = kPlatformTlsRequire;
            else if (c == kOptInsecure)
                out->insecure = 1;
            else if (value.empty()) {
                *error = ValueProblem(c);
                return kCliUsageError;
            } else
                out->tlsCa = value;
            break;
        case kOptNoTls:
            out->tlsMode = kPlatformTlsNever;
            break;
        case ':':
            *error = ValueProblem(optopt);
            return kCliUsageError;
        default:  // '?'
            *error = BadOption(optopt, argv[optind - 1]);
            return kCliUsageError;
        }
    }
    for (int i = optind; i < argc; i++)  // after "--"
        operands.push_back(argv[i]);
    if (operands.empty()) {
        *error = "no connection text";
        return kCliUsageError;
    }
    if (operands.size() > 1) {
        *error = "more than one connection text";
        return kCliUsageError;
    }
    out->connection = operands[0];
    out->options.DirView = dirs >= 0 ? dirs : (out->options.FileListMode ? 0 : 1);
    return kCliRun;
}

int TakeConnectionScheme(std::string* connection, int* tlsMode, std::string* error)
{
    static const struct {
        const char* prefix;
        int mode;  // -1: as the options say
    } kSchemes[] = {{"ftp://", -1}, {"ftpes://", kPlatformTlsRequire}, {"ftps://", kPlatformTlsImplicit}};
    for (const auto& scheme : kSchemes) {
        size_t n = strlen(scheme.prefix);
        if (strncasecmp(connection->c_str(), scheme.prefix, n) != 0)
            continue;
        connection->erase(0, n);
        if (scheme.mode < 0)
            return 1;
        std::string name(scheme.prefix, n);
        if (!kPlatformHasTls) {
            *error = name + ": this build has no TLS";
            return 0;
        }
        if (*tlsMode == kPlatformTlsNever) {
            *error = name + " contradicts --no-tls";
            return 0;
        }
        *tlsMode = scheme.mode;
        if (scheme.mode == kPlatformTlsImplicit) {
            // the server field ends at the first backslash; a port follows the last ':' (after
            // the ']' of an IPv6 address)
            size_t end = connection->find('\\');
            std::string server = connection->substr(0, end);
            size_t colon = server.rfind(':');
            size_t bracket = server.rfind(']');
            int hasPort = colon != std::string::npos &&
                          (server[0] == '[' ? bracket != std::string::npos && colon > bracket
                                            : server.find(':') == colon);
            if (!hasPort)
                connection->insert(server.size(), ":990");
        }
        return 1;
    }
    return 1;
}

std::string CliUsageText(void)
{
    const char* mode = (kPlatformConnectFlags & INTERNET_FLAG_PASSIVE) ? "passive" : "active";
    return std::string(kUsageHead) + mode + kUsageTail;
}

int CliUsageError(const std::string& why)
{
    fprintf(stderr, "kelvorftp-cli: %s\n(see kelvorftp-cli --help)\n", why.c_str());
    return 2;
}
