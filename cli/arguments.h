// kelvorftp-cli's command line, parsed into one plain record before anything runs.
#ifndef KELVOR_CLI_ARGUMENTS_H
#define KELVOR_CLI_ARGUMENTS_H

#include <string>
#include <vector>

#include "listing/name_text.h"
#include "listing/options.h"
#include "listing/remote.h"
#include "platform/platform.h"

// What one run does; every field holds its final value, defaults applied.
struct CliArguments {
    ListingOptions options;  // the built-in defaults with the listing switches applied
    std::string connection;  // as given: "-" means standard input
    std::string output;      // "-": standard output (the default); empty: the temporary file
    int openWhenDone;        // --open
    int passive;             // --passive 1, --active 0; else the platform's
    int cp932;               // --encoding; else the platform's
    ServerNameEncoding serverNames;  // --server-encoding; else auto
    int crlf;                // --crlf, --lf; else the platform's
    int quiet;               // -q
    int connections;         // --connections, else 8
    int tlsMode;             // --tls, --no-tls (kRemoteTls*); else auto where TLS is built in
    std::string tlsCa;       // --tls-ca FILE: authorities trusted beside the system's
    int insecure;            // --insecure: no certificate check
    int glyphs;              // --glyphs (ListingGlyphs); else narrow for UTF-8, wide for CP932
    int json;                // --json
    int serverZoneKnown;     // --server-time-zone: LIST times in JSON carry this offset
    int serverZoneMinutes;
    int print0;              // -0, --print0
    int maxDepth;            // --max-depth N; else 0, every level
    std::vector<std::string> exclude;  // each --exclude PATTERN, in order
    int listHidden;          // -a, --all (only where kRemoteCanListHidden)
    int dirsFirst;           // --dirsfirst
    int humanSizes;          // -H, --human-readable (which turns the sizes on)
    int noReport;            // --noreport: no count line after a tree on a terminal
};

enum CliParseResult {
    kCliRun,         // *out holds the run
    kCliHelp,        // -h, --help: print CliUsageText() and end with 0
    kCliVersion,     // --version
    kCliUsageError,  // *error holds the reason (in the run's language): print it with
                     // CliUsageError()
};

// Reads argv in the GNU way (options anywhere, "--" ends them, "-qo FILE", "-oFILE",
// "--output=FILE"); the first -h, --help or --version wins over what follows it.
CliParseResult ParseCliArguments(int argc, char** argv, CliArguments* out, std::string* error);

// A URL's scheme applied to the TLS mode: "ftpes" requires explicit TLS, "ftps" is implicit
// TLS, "ftp" and none (a connection text) leave *tlsMode as it is. 0 with *error set when the
// scheme contradicts --no-tls, or the build has no TLS (in the run's language).
int ApplySchemeTls(const std::string& scheme, int* tlsMode, std::string* error);

// The --help text, in English or, where CliJapanese(), Japanese.
std::string CliUsageText(void);

// Prints a usage error on standard error in the terminal's encoding, with an example of each
// connection form, in English or, where CliJapanese(), Japanese; returns the usage error's exit
// code, 2.
int CliUsageError(const std::string& why);

#endif
