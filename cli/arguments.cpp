// kelvorftp-cli's command line: getopt_long (glibc, and mingw-w64's own) over argv.
#include "cli/arguments.h"

#include <getopt.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "cli/console.h"
#include "cli/messages.h"
#include "listing/text_style.h"

// Turns argv into one CliArguments record and produces the help text and the usage error output
// that go with it. ParseCliArguments stores the defaults, lets getopt_long bring the options one
// by one, then checks combinations and settles the values that depend on several options. A bad
// value or combination ends the parse with a reason in the run's language, which CliUsageError can
// print. ApplySchemeTls adjusts the resulting TLS mode for a URL's scheme. The option enum, the
// kLongOptions table and the switch must agree, and getopt's globals (optarg, optind, optopt)
// carry the scan's state.
static const char kUsageHead[] =
    "usage: kelvorftp-cli [options] [--] URL|CONNECTION_TEXT|-\n"
    "Writes the listing of an FTP directory tree to standard output.\n"
    "  URL              ftp://[user[:password]@]host[:port][/path], %-escapes decoded, an IPv6\n"
    "                   address in brackets; the path from the server's root (default /)\n"
    "  CONNECTION_TEXT  server\\account\\directory[\\password], quoted for the shell (server\n"
    "                   may be host:port or [IPv6]:port)\n"
    "  -                the URL or connection text from standard input (a terminal: no echo)\n"
    "password: the URL's or text's, else KELVORFTP_PASSWORD, else ~/.netrc (machine or default;\n"
    "  not used when others may read it), else a prompt without echo when standard input is a\n"
    "  terminal. Without a user name (and none in ~/.netrc): anonymous, password anonymous@.\n"
    "output:\n"
    "  -o, --output FILE  listing file (default: standard output)\n"
    "  --open           open the finished listing with the desktop's default program; without\n"
    "                   -o the listing goes to the temporary directory's KelvorFTP_Temp.txt\n"
    "  --list           full server paths instead of a tree\n"
    "  -0, --print0     with --list: each path ends with a NUL byte instead of a line end\n"
    "  --json           JSON Lines: one object per entry in walk order (path, name, type, size,\n"
    "                   mtime, mtime_precision, depth); problems as type \"error\"; MLSD times\n"
    "                   are UTC (Z), LIST times the server's clock, without a zone unless\n"
    "  --server-time-zone +HH:MM|-HH:MM|UTC  names the server's offset from UTC\n"
    "  --glyphs wide|narrow|ascii  tree glyphs: narrow (the default for UTF-8) lines up where\n"
    "                   box glyphs take one column, wide (the default for CP932, the Windows\n"
    "                   program's bytes) where they take two, ascii is |-- and `--\n"
    "  --no-files       no lines for files\n"
    "  --dirs, --no-dirs  lines for directories (default: on in tree mode, off in list mode)\n"
    "  --file-dates     last-write date on file lines (UTC as the server gives it)\n"
    "  --dir-dates      last-write date on directory lines\n"
    "  --sizes          size on file lines\n"
    "  --no-sort        keep the server's order\n"
    "  --pattern TEXT   only files matching the ';'-separated patterns (e.g. \"*.html;*.jpg\")\n"
    "  --max-depth N    N levels below the directory (1: its entries alone), none deeper\n"
    "  -a, --all        also the names the server hides, dot files (LIST -a; MLSD lists them\n"
    "                   anyway; native build)\n"
    "  --exclude PATTERN  leave out the names matching a shell pattern (*, ?, [...]; the whole\n"
    "                   name, case counting): neither listed, counted nor entered; repeatable\n"
    "  --dirsfirst      directories before files in each directory\n"
    "  -H, --human-readable  sizes as tree -h writes them (1023, 4.0K, 12M); turns --sizes on\n"
    "  --noreport       no \"N directories, M files\" line at the end of a tree written to a\n"
    "                   terminal\n"
    "  --encoding cp932|utf-8  tree glyphs and the listing's own texts (default: ";
// Opens with the parenthesis that closes the head's last line: CliUsageText puts the default
// encoding between the two pieces.
static const char kUsageMiddle[] =
    ")\n"
    "  --crlf, --lf     line ends\n"
    "connection:\n"
    "  --active, --passive  data connection mode (default: ";
// Closes the parenthesis after the default connection mode, which CliUsageText puts in front of
// this piece.
static const char kUsageTail[] =
    ")\n"
    "  --server-encoding auto|utf-8|cp932|euc-jp|latin1  how the server's names are read\n"
    "                   (default auto: valid UTF-8 as UTF-8, else CP932)\n"
    "  --connections N  directories fetched at once over up to N connections (default 8;\n"
    "                   1 walks strictly one directory after another); the listing is the same\n"
    "  --no-fast-paths  each directory entered and listed on its own, never many at once by\n"
    "                   path over the control connection; the listing is the same\n"
    "  --tls            require TLS (AUTH TLS), as an ftpes:// URL does; an ftps:// URL is\n"
    "                   implicit TLS, port 990 by default\n"
    "  --no-tls         never TLS (default: TLS when the server offers it, its certificate\n"
    "                   then verified)\n"
    "  --tls-ca FILE    also trust the authorities of this PEM file\n"
    "  --insecure       do not check the server's certificate (said on standard error)\n"
    "  -q, --quiet      no progress line and no summary\n"
    "  -h, --help, --version\n"
    "The progress line shows on standard error when it is a terminal and the listing goes\n"
    "neither to that terminal nor into a pipe. Ctrl+C stops the job at once, connecting too; the\n"
    "lines written so far stay in the listing.\n"
    "environment:\n"
    "  KELVORFTP_PASSWORD  the password when the URL or text has none\n"
    "  HOME             where .netrc is read (Windows: USERPROFILE, _netrc)\n"
    "  LC_ALL, LC_MESSAGES, LANG  the first one set chooses the messages: Japanese for ja*,\n"
    "                   else English\n"
    "  KELVOR_FTP_CONNECT_TIMEOUT_MS  each connect's time-out (default 15000; native build)\n"
    "  KELVOR_FTP_TIMEOUT_MS  each reply's and data wait's time-out (default 30000; native)\n"
    "  KELVOR_FTP_TRACE=1  commands and replies on standard error, never the password (native)\n"
    "  XDG_RUNTIME_DIR, TMPDIR  the temporary directory of --open (native)\n"
    "exit codes:\n"
    "  0    the listing was written, complete\n"
    "  3    the listing was written but is incomplete: each problem (a directory that\n"
    "       cannot be entered, a listing that failed, a lost connection) has its line\n"
    "       \"kelvorftp-cli: incomplete: PATH: WHY\" on standard error\n"
    "  1    the job failed (its message on standard error: why, and what the server said)\n"
    "  2    usage error\n"
    "  130  interrupted by Ctrl+C\n";

// The same help in Japanese, the defaults between its pieces as in the English one.
static const char kUsageHeadJa[] =
    "使い方: kelvorftp-cli [オプション] [--] URL|CONNECTION_TEXT|-\n"
    "FTP のディレクトリツリーの一覧を標準出力に書き出します。\n"
    "  URL              ftp://[user[:password]@]host[:port][/path]。%エスケープは復号し、\n"
    "                   IPv6 アドレスは角かっこで囲みます。パスはサーバのルートから (既定は /)\n"
    "  CONNECTION_TEXT  server\\account\\directory[\\password]。シェルには引用符で囲んで渡します\n"
    "                   (server は host:port か [IPv6]:port でも可)\n"
    "  -                URL か接続テキストを標準入力から読みます (端末ならエコーしません)\n"
    "パスワード: URL かテキストにあるもの、なければ KELVORFTP_PASSWORD、なければ ~/.netrc\n"
    "  (machine か default。他のユーザが読めるときは使いません)、なければ標準入力が端末なら\n"
    "  エコーなしで尋ねます。ユーザ名がなければ (~/.netrc にもなければ) anonymous で、\n"
    "  パスワードは anonymous@ です。\n"
    "出力:\n"
    "  -o, --output FILE  一覧のファイル (既定: 標準出力)\n"
    "  --open           できた一覧をデスクトップの既定のプログラムで開きます。-o がなければ\n"
    "                   一覧は一時ディレクトリの KelvorFTP_Temp.txt に書きます\n"
    "  --list           ツリーではなくサーバ上のフルパスで一覧します\n"
    "  -0, --print0     --list と共に: 各パスを改行ではなく NUL バイトで終えます\n"
    "  --json           JSON Lines: 走査順に項目ごとに 1 オブジェクト (path, name, type,\n"
    "                   size, mtime, mtime_precision, depth)。問題は type \"error\"。MLSD の\n"
    "                   時刻は UTC (Z)、LIST の時刻はサーバの時計で、タイムゾーンは次で指定:\n"
    "  --server-time-zone +HH:MM|-HH:MM|UTC  サーバの UTC からの時差\n"
    "  --glyphs wide|narrow|ascii  ツリーの罫線: narrow (UTF-8 の既定) は罫線が 1 桁の\n"
    "                   端末で、wide (CP932 の既定、Windows 版のバイト) は 2 桁の端末で\n"
    "                   そろいます。ascii は |-- と `--\n"
    "  --no-files       ファイルの行を出しません\n"
    "  --dirs, --no-dirs  ディレクトリの行 (既定: ツリーでは出し、リストでは出しません)\n"
    "  --file-dates     ファイルの行に最終更新日時 (サーバが返すままの UTC)\n"
    "  --dir-dates      ディレクトリの行に最終更新日時\n"
    "  --sizes          ファイルの行にサイズ\n"
    "  --no-sort        サーバが返した順のまま\n"
    "  --pattern TEXT   ';' で区切ったパターンに合うファイルだけ (例: \"*.html;*.jpg\")\n"
    "  --max-depth N    ディレクトリの下 N 階層まで (1 ならその中身だけ)。それより下には\n"
    "                   入りません\n"
    "  -a, --all        サーバが隠す名前 (ドットファイル) も一覧します (LIST -a。MLSD は\n"
    "                   もとから一覧します。ネイティブ版)\n"
    "  --exclude PATTERN  シェルのパターン (*、?、[...]。名前全体で、大文字と小文字を区別)\n"
    "                   に合う名前を除きます: 一覧にも件数にも入れず、中にも入りません。\n"
    "                   繰り返して指定できます\n"
    "  --dirsfirst      各ディレクトリでディレクトリをファイルより先に\n"
    "  -H, --human-readable  サイズを tree -h と同じ形で (1023、4.0K、12M)。--sizes も\n"
    "                   有効にします\n"
    "  --noreport       端末に書くツリーの最後の \"N directories, M files\" の行を出しません\n"
    "  --encoding cp932|utf-8  ツリーの罫線と一覧自体の文字列の文字コード (既定: ";
// Cut at the same places as the English text, because CliUsageText inserts the same two words in
// the same order into either language.
static const char kUsageMiddleJa[] =
    ")\n"
    "  --crlf, --lf     改行コード\n"
    "接続:\n"
    "  --active, --passive  データ接続のモード (既定: ";
// An option added to the English help needs its line here or in the other Japanese pieces too;
// nothing in the code ties the two texts together.
static const char kUsageTailJa[] =
    ")\n"
    "  --server-encoding auto|utf-8|cp932|euc-jp|latin1  サーバのファイル名の読み方\n"
    "                   (既定 auto: 正しい UTF-8 なら UTF-8、それ以外は CP932)\n"
    "  --connections N  最大 N 本の接続で複数のディレクトリを同時に取得します (既定 8。\n"
    "                   1 ならディレクトリを 1 つずつ順に)。一覧の内容は変わりません\n"
    "  --no-fast-paths  ディレクトリを 1 つずつ移動して一覧し、制御接続でパスを指定して\n"
    "                   まとめて一覧することはしません。一覧の内容は変わりません\n"
    "  --tls            TLS を必須にします (AUTH TLS)。ftpes:// の URL と同じです。\n"
    "                   ftps:// の URL は暗黙の TLS で、既定のポートは 990\n"
    "  --no-tls         TLS を使いません (既定: サーバが対応していれば TLS を使い、\n"
    "                   その証明書を検証します)\n"
    "  --tls-ca FILE    この PEM ファイルの認証局も信頼します\n"
    "  --insecure       サーバの証明書を検証しません (標準エラーにその旨を出します)\n"
    "  -q, --quiet      進行状況の行も集計も出しません\n"
    "  -h, --help, --version\n"
    "進行状況の行は、標準エラーが端末で、一覧がその端末にもパイプにも行かないときに\n"
    "標準エラーに出ます。Ctrl+C は接続中でもすぐにジョブを止めます。それまでに書いた\n"
    "行は一覧に残ります。\n"
    "環境変数:\n"
    "  KELVORFTP_PASSWORD  URL かテキストにパスワードがないときのパスワード\n"
    "  HOME             .netrc を読む場所 (Windows: USERPROFILE、_netrc)\n"
    "  LC_ALL, LC_MESSAGES, LANG  最初に設定されているものでメッセージを選びます: ja* なら\n"
    "                   日本語、それ以外は英語\n"
    "  KELVOR_FTP_CONNECT_TIMEOUT_MS  接続ごとのタイムアウト (既定 15000。ネイティブ版)\n"
    "  KELVOR_FTP_TIMEOUT_MS  応答とデータ待ちごとのタイムアウト (既定 30000。ネイティブ版)\n"
    "  KELVOR_FTP_TRACE=1  コマンドと応答を標準エラーに出します。パスワードは出しません\n"
    "                   (ネイティブ版)\n"
    "  XDG_RUNTIME_DIR, TMPDIR  --open の一時ディレクトリ (ネイティブ版)\n"
    "終了コード:\n"
    "  0    一覧を最後まで書きました\n"
    "  3    一覧は書きましたが不完全です: 問題 (入れないディレクトリ、失敗した一覧の\n"
    "       取得、切れた接続) ごとに、標準エラーに次の行が出ます:\n"
    "       \"kelvorftp-cli: 不完全: PATH: WHY\"\n"
    "  1    ジョブが失敗しました (標準エラーにそのメッセージ: 理由とサーバの応答)\n"
    "  2    使い方の誤り\n"
    "  130  Ctrl+C で中断しました\n";

// Values of the long options, apart from every short option's character, so that getopt's
// optopt tells which form a faulty one had.
enum {
    // Has to stay the first and lowest value, above any character: OptionName and BadOption
    // compare with it to tell a long option from a short one.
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
    kOptNoFastPaths,
    kOptCrlf,
    kOptLf,
    kOptQuiet,
    kOptTls,
    kOptNoTls,
    kOptTlsCa,
    kOptInsecure,
    kOptGlyphs,
    kOptServerZone,
    kOptJson,
    kOptPrint0,
    kOptMaxDepth,
    kOptAll,
    kOptExclude,
    kOptDirsFirst,
    kOptHumanReadable,
    kOptNoReport,
    kOptHelp,
    kOptVersion,
};

// '-': each operand comes back in its place as option 1, whatever POSIXLY_CORRECT says, so
// options may follow the connection text; ':': getopt stays quiet and returns ':' for a
// missing value.
static const char kShortOptions[] = "-:o:qh0aH";

// The flag column is NULL throughout, so getopt_long returns the value in the last column. The
// zero entry ends the table for getopt_long and for the loops in OptionName and BadOption. A new
// option needs an enum value, an entry here and a case in the parser's switch; one with
// required_argument also needs a case in ValueProblem, or a missing value would be reported as
// "takes no value".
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
    {"no-fast-paths", no_argument, NULL, kOptNoFastPaths},
    {"crlf", no_argument, NULL, kOptCrlf},
    {"lf", no_argument, NULL, kOptLf},
    {"quiet", no_argument, NULL, kOptQuiet},
    {"tls", no_argument, NULL, kOptTls},
    {"no-tls", no_argument, NULL, kOptNoTls},
    {"tls-ca", required_argument, NULL, kOptTlsCa},
    {"insecure", no_argument, NULL, kOptInsecure},
    {"glyphs", required_argument, NULL, kOptGlyphs},
    {"server-time-zone", required_argument, NULL, kOptServerZone},
    {"json", no_argument, NULL, kOptJson},
    {"print0", no_argument, NULL, kOptPrint0},
    {"max-depth", required_argument, NULL, kOptMaxDepth},
    {"all", no_argument, NULL, kOptAll},
    {"exclude", required_argument, NULL, kOptExclude},
    {"dirsfirst", no_argument, NULL, kOptDirsFirst},
    {"human-readable", no_argument, NULL, kOptHumanReadable},
    {"noreport", no_argument, NULL, kOptNoReport},
    {"help", no_argument, NULL, kOptHelp},
    {"version", no_argument, NULL, kOptVersion},
    {NULL, 0, NULL, 0},
};

// "-x" or "--name" of an option value, as the user may have written it.
static std::string OptionName(int value)
{
    // Below kOptList the value is the option's own character, so 'o' becomes "-o" while kOptOutput
    // becomes "--output" through the table.
    if (value < kOptList)
        return std::string("-") + (char)value;
    for (const struct option* o = kLongOptions; o->name; o++) {
        if (o->val == value)
            return std::string("--") + o->name;
    }
    // Reached only when a value of kOptList or above has no entry in the table.
    return "?";
}

// A value missing where one is needed, or given ("--list=x") where none is taken; getopt
// reports the second as ':' or '?' depending on the C library.
static std::string ValueProblem(int value)
{
    switch (value) {
    case 'o':
    // Both spellings share one text, and OptionName puts the form the user wrote in front of it.
    case kOptOutput:
        return OptionName(value) + CliText(" needs a file name", " にはファイル名が必要です");
    case kOptPattern:
        return CliText("--pattern needs a text", "--pattern にはパターンが必要です");
    case kOptEncoding:
        return CliText("--encoding needs cp932 or utf-8",
                       "--encoding には cp932 か utf-8 を指定してください");
    case kOptServerEncoding:
        return CliText("--server-encoding needs auto, utf-8, cp932, euc-jp or latin1",
                       "--server-encoding には auto、utf-8、cp932、euc-jp、latin1 のどれかを"
                       "指定してください");
    case kOptConnections:
        return CliText("--connections needs a number from 1 to 64",
                       "--connections には 1 から 64 までの数を指定してください");
    case kOptTlsCa:
        return CliText("--tls-ca needs a file name", "--tls-ca にはファイル名が必要です");
    case kOptGlyphs:
        return CliText("--glyphs needs wide, narrow or ascii",
                       "--glyphs には wide、narrow、ascii のどれかを指定してください");
    case kOptMaxDepth:
        return CliText("--max-depth needs a number of levels, 1 or more",
                       "--max-depth には 1 以上の階層の数を指定してください");
    case kOptExclude:
        return CliText("--exclude needs a pattern", "--exclude にはパターンが必要です");
    case kOptServerZone:
        return CliText("--server-time-zone needs an offset such as +09:00, -05:00 or UTC",
                       "--server-time-zone には +09:00、-05:00、UTC のような時差を指定してください");
    // The cases above cover each option declared with required_argument, so what is left takes no
    // value and the fault is that one was given.
    default:
        return OptionName(value) + CliText(" takes no value", " は値を取りません");
    }
}

// getopt's '?' for anything but a value: a short option it does not know, or a long one it
// does not know or that abbreviates several.
static std::string BadOption(int value, const char* element)
{
    // A value in the long range means getopt recognised the name, so the option itself is known
    // and the fault lies in its value, as with "--list=x" where the C library answers '?'.
    if (value >= kOptList)
        return ValueProblem(value);
    // A value other than zero is the character of an unknown short option: "-z" gives "unknown
    // option -z".
    if (value != 0)
        return CliText("unknown option ", "不明なオプションです: ") + OptionName(value);
    // With optopt 0 getopt has no option to point to, so the message has to be built from the argv
    // element as it was typed.
    std::string text = element;
    // "--foo=bar" is cut to "--foo", so that the message and the prefix search below see the name
    // without its value.
    size_t equals = text.find('=');
    if (equals != std::string::npos)
        text.erase(equals);
    int matches = 0;
    // At least one character must follow the two dashes, since an empty prefix would match every
    // name in the table.
    if (text.size() > 2) {
        // Counts the long names that begin with the typed text. "--dir" matches dirs, dir-dates
        // and dirsfirst, so the count is 3 and the option is ambiguous; "--foo" matches none and
        // is unknown.
        for (const struct option* o = kLongOptions; o->name; o++)
            matches += strncmp(o->name, text.c_str() + 2, text.size() - 2) == 0;
    }
    if (matches > 1)
        return CliText("ambiguous option ", "あいまいなオプションです: ") + text;
    return CliText("unknown option ", "不明なオプションです: ") + text;
}

// Returns 1 with *cp932 set to 1 or 0, or 0 with *cp932 untouched. The spellings are compared
// exactly, so a mixed form such as "Utf-8" is not accepted.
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

// "UTC", "Z", "+HH:MM", "-HH:MM", "+HHMM" or "+HH" as minutes east of UTC (at most 14 h).
static int ParseZoneOffset(const std::string& text, int* minutes)
{
    if (text == "UTC" || text == "utc" || text == "Z" || text == "z") {
        *minutes = 0;
        return 1;
    }
    // A sign and two digits are the shortest offset. The sign is required, so "09:00" is refused
    // rather than read as east.
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-'))
        return 0;
    std::string digits;
    for (size_t i = 1; i < text.size(); i++) {
        // A colon is skipped only at index 3, directly after the sign and two digits. Anywhere
        // else it falls through to the digit test, which refuses it.
        if (text[i] == ':' && i == 3)
            continue;
        if (text[i] < '0' || text[i] > '9')
            return 0;
        digits += text[i];
    }
    // Only HH and HHMM are left as readable forms; "+900" has three digits and is refused, as it
    // does not say where the minutes begin.
    if (digits.size() != 2 && digits.size() != 4)
        return 0;
    // For "-05:30" the digits are "0530", so hours is 5 and mins 30; the sign applies to the whole
    // sum and gives -330, not -270.
    int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
    // Minutes left out count as zero, so "+09" gives 540, the same as "+09:00".
    int mins = digits.size() == 4 ? (digits[2] - '0') * 10 + (digits[3] - '0') : 0;
    // The last condition catches a colon with nothing behind it: "+09:" has two digits and would
    // otherwise pass as "+09". On any refusal *minutes keeps its old value.
    if (hours > 14 || mins > 59 || (text.size() > 3 && text[3] == ':' && digits.size() != 4))
        return 0;
    *minutes = (text[0] == '-' ? -1 : 1) * (hours * 60 + mins);
    return 1;
}

// Writes into *out while it scans, so after any result but kCliRun the record may hold only part
// of the run and must not be used as one. Options that set the same field override each other in
// argv order: after "--crlf --lf" the line ends are LF. The scan starts from getopt's global
// optind, which is not reset here, so a process should call this once.
CliParseResult ParseCliArguments(int argc, char** argv, CliArguments* out, std::string* error)
{
    // All defaults are stored before the loop, because a case in the switch writes only the fields
    // its own option changes. A field added to CliArguments needs its default here as well.
    SetDefaultOptions(&out->options);
    out->connection.clear();
    // This is also what an explicit "-o -" stores; outputGiven keeps the two apart for the --open
    // checks at the end.
    out->output = "-";
    out->openWhenDone = 0;
    out->passive = kPlatformPassiveByDefault;
    out->cp932 = kPlatformListingCp932;
    out->serverNames = kServerNamesAuto;
    out->crlf = kPlatformListingCrlf;
    out->quiet = 0;
    out->connections = 8;
    // A build without TLS starts at never. The cases for --tls, --tls-ca and --insecure refuse to
    // run there, so the mode stays at never for the whole parse.
    out->tlsMode = kRemoteHasTls ? kRemoteTlsAuto : kRemoteTlsNever;
    out->tlsCa.clear();
    out->insecure = 0;
    // -1 means not given. The default depends on the encoding, which a later option can still
    // change, so it is chosen after the loop.
    out->glyphs = -1;
    out->serverZoneKnown = 0;
    out->serverZoneMinutes = 0;
    out->json = 0;
    out->print0 = 0;
    // 0 stands for no limit. The --max-depth case refuses 0, so a user's number can never be
    // mistaken for it.
    out->maxDepth = 0;
    out->exclude.clear();
    out->listHidden = 0;
    out->dirsFirst = 0;
    out->humanSizes = 0;
    out->noReport = 0;
    // -1 means that neither --dirs nor --no-dirs was given. The default depends on list mode,
    // which is certain only once all options are read.
    int dirs = -1;
    int outputGiven = 0;
    std::vector<std::string> operands;

    // Keeps getopt from printing messages of its own; the reason goes to the caller through
    // *error, in the run's language.
    opterr = 0;
    for (;;) {
        // The last argument would receive the index of the table entry. It is not needed, as the
        // returned value alone identifies the option.
        int c = getopt_long(argc, argv, kShortOptions, kLongOptions, NULL);
        if (c == -1)
            break;
        // optarg is NULL for an option without a value. An empty string can therefore also be a
        // value that was given but is empty, as in "--output=", which getopt accepts; cases that
        // need a text must test for it themselves.
        std::string value = optarg ? optarg : "";
        switch (c) {
        // An operand, delivered in place because of the leading '-' in kShortOptions. A lone "-"
        // arrives here too, since getopt does not take it for an option. The operands are only
        // collected now and counted after the loop.
        case 1:
            operands.push_back(value);
            break;
        case kOptHelp:
        case 'h':
            // Returning at once skips the operand and combination checks, so --help works without
            // a connection text. A fault in an earlier option has already ended the parse by then.
            return kCliHelp;
        case kOptVersion:
            return kCliVersion;
        case kOptList:
            // Has effects beyond this field: the checks on --print0 and --json read it after the
            // loop, and so does the default for directory lines.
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
            // Equality is refused too, since a text as long as the array would leave no room for
            // its NUL byte.
            if (value.size() >= sizeof out->options.PatternString) {
                *error = CliText("the pattern text is longer than 259 bytes",
                                 "パターンが 259 バイトを超えています");
                return kCliUsageError;
            }
            out->options.UsePattern = 1;
            // The extra byte copies the terminating NUL. A later --pattern overwrites an earlier
            // one, unlike --exclude, whose values add up.
            memcpy(out->options.PatternString, value.c_str(), value.size() + 1);
            break;
        case 'o':
        case kOptOutput:
            // An empty name must not get through: an empty output field means the temporary file,
            // so "--output=" would silently change where the listing goes.
            if (value.empty()) {
                *error = ValueProblem(c);
                return kCliUsageError;
            }
            out->output = value;
            // Records that the name came from the user, which the value alone cannot show when it
            // is "-".
            outputGiven = 1;
            break;
        case kOptOpen:
            out->openWhenDone = 1;
            break;
        case kOptActive:
            out->passive = 0;
            break;
        case kOptPassive:
            out->passive = 1;
            break;
        case kOptEncoding:
            // On failure cp932 is left alone, and the message quotes the value as typed.
            if (!ParseEncoding(value, &out->cp932)) {
                *error = CliJapanese()
                             ? "不明な文字コード \"" + value + "\" です (cp932 か utf-8)"
                             : "unknown encoding \"" + value + "\" (cp932 or utf-8)";
                return kCliUsageError;
            }
            break;
        case kOptServerEncoding:
            if (!ParseServerNameEncoding(value.c_str(), &out->serverNames)) {
                *error = CliJapanese() ? "不明なサーバの文字コード \"" + value +
                                             "\" です (auto、utf-8、cp932、euc-jp、latin1)"
                                       : "unknown server encoding \"" + value +
                                             "\" (auto, utf-8, cp932, euc-jp or latin1)";
                return kCliUsageError;
            }
            break;
        case kOptConnections: {
            char* end = NULL;
            // Base 10 is fixed, so "010" is ten and "0x10" stops at the x and is refused by the
            // next test.
            long n = strtol(value.c_str(), &end, 10);
            // A nonzero *end is trailing text, as in "8x". An empty value needs its own test,
            // since strtol then stops at the terminating NUL and *end looks fine. A number too
            // large for long comes back as LONG_MAX or LONG_MIN and fails the range test.
            if (value.empty() || *end || n < 1 || n > 64) {
                *error = CliJapanese()
                             ? "--connections の \"" + value + "\" は 1 から 64 までの数ではありません"
                             : "--connections needs a number from 1 to 64, not \"" + value + "\"";
                return kCliUsageError;
            }
            // The cast loses nothing, as n is between 1 and 64 here.
            out->connections = (int)n;
            break;
        }
        case kOptNoFastPaths:
            out->options.NoFastPaths = 1;
            break;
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
            // Asked before any of the three is applied or its value looked at, so a build without
            // TLS gives the same reason for all of them.
            if (!kRemoteHasTls) {
                *error = OptionName(c) + CliText(": this build has no TLS",
                                                 ": このビルドは TLS に対応していません");
                return kCliUsageError;
            }
            // Only --tls changes the mode here. --insecure and --tls-ca set their own fields, so
            // with either of them alone the mode stays auto. The last two branches belong to
            // --tls-ca, whose file name must not be empty.
            if (c == kOptTls)
                out->tlsMode = kRemoteTlsRequire;
            else if (c == kOptInsecure)
                out->insecure = 1;
            else if (value.empty()) {
                *error = ValueProblem(c);
                return kCliUsageError;
            } else
                out->tlsCa = value;
            break;
        case kOptNoTls:
            // Needs no build check, as it asks for nothing the build could lack. It writes the
            // same field as --tls, so the later of the two counts, and ApplySchemeTls refuses a
            // TLS scheme after it.
            out->tlsMode = kRemoteTlsNever;
            break;
        case kOptGlyphs:
            // The three words are compared exactly; another case, such as "ASCII", is refused.
            if (value == "wide")
                out->glyphs = kGlyphsWide;
            else if (value == "narrow")
                out->glyphs = kGlyphsNarrow;
            else if (value == "ascii")
                out->glyphs = kGlyphsAscii;
            else {
                *error = CliJapanese()
                             ? "不明な罫線の種類 \"" + value + "\" です (wide、narrow、ascii)"
                             : "unknown glyphs \"" + value + "\" (wide, narrow or ascii)";
                return kCliUsageError;
            }
            break;
        case kOptServerZone:
            if (!ParseZoneOffset(value, &out->serverZoneMinutes)) {
                *error = CliJapanese()
                             ? "--server-time-zone の \"" + value +
                                   "\" が正しくありません (+09:00、-05:00、UTC のような時差)"
                             : "bad --server-time-zone \"" + value +
                                   "\" (an offset such as +09:00, -05:00 or UTC)";
                return kCliUsageError;
            }
            // The flag is needed beside the minutes because 0 is a real offset, the one "UTC"
            // gives, and cannot also mean that none was named.
            out->serverZoneKnown = 1;
            break;
        case kOptJson:
            out->json = 1;
            break;
        case '0':
        case kOptPrint0:
            out->print0 = 1;
            break;
        case kOptMaxDepth: {
            char* end = NULL;
            long n = strtol(value.c_str(), &end, 10);
            // The same tests as for --connections but without an upper limit. 0 is refused, since
            // maxDepth uses it for every level.
            if (value.empty() || *end || n < 1) {
                *error = CliJapanese()
                             ? "--max-depth の \"" + value + "\" は 1 以上の階層の数ではありません"
                             : "--max-depth needs a number of levels, 1 or more, not \"" + value +
                                   "\"";
                return kCliUsageError;
            }
            // Where long is wider than int, a plain cast could wrap: with 32 and 64 bits,
            // 4294967297 would become 1 and cut the tree short. Clamping keeps a huge number huge.
            out->maxDepth = n > INT_MAX ? INT_MAX : (int)n;  // past the walk's own limit alike
            break;
        }
        case 'a':
        case kOptAll:
            // An error rather than a silent skip, so that the user does not take a listing without
            // the hidden names for a complete one.
            if (!kRemoteCanListHidden) {
                *error = OptionName(c) +
                         CliText(": this build cannot ask the server for hidden names",
                                 ": このビルドはサーバに隠された名前を求められません");
                return kCliUsageError;
            }
            out->listHidden = 1;
            break;
        case kOptExclude:
            if (value.empty()) {
                *error = ValueProblem(c);
                return kCliUsageError;
            }
            // Each accepted pattern is added to the list in argv order, so repeating the option
            // widens the exclusion.
            out->exclude.push_back(value);
            break;
        case kOptDirsFirst:
            out->dirsFirst = 1;
            break;
        case 'H':
        case kOptHumanReadable:
            out->humanSizes = 1;
            // Sets the same switch as --sizes, so -H is enough by itself. No option sets it back
            // to 0, so the order of the two does not matter.
            out->options.FileSize = 1;
            break;
        case kOptNoReport:
            out->noReport = 1;
            break;
        // A required value is missing because argv ended, as with a final "-o". optopt holds the
        // option in the form used, so the message names "-o" or "--output" accordingly.
        case ':':
            *error = ValueProblem(optopt);
            return kCliUsageError;
        // getopt has already stepped past a faulty long option, and operands are not reordered, so
        // argv[optind - 1] is that element as typed. For a short option inside a group such as
        // "-zq" optind has not moved yet and the element is a different one, but BadOption then
        // goes by optopt and does not read it.
        default:  // '?'
            *error = BadOption(optopt, argv[optind - 1]);
            return kCliUsageError;
        }
    }
    // After "--" getopt stops with optind on the next element, so what follows is taken as
    // operands even if it begins with a dash. When there was no "--", optind equals argc and the
    // loop adds nothing.
    for (int i = optind; i < argc; i++)  // after "--"
        operands.push_back(argv[i]);
    // Exactly one operand has to remain, wherever it stood among the options; this test and the
    // next refuse none and several.
    if (operands.empty()) {
        *error = CliText("no connection text", "URL か接続テキストを指定してください");
        return kCliUsageError;
    }
    if (operands.size() > 1) {
        *error = CliText("more than one connection text", "接続テキストが 2 つ以上あります");
        return kCliUsageError;
    }
    // Stored as typed, without looking at its form; "-" is kept as it is.
    out->connection = operands[0];
    // Combinations are checked only now because options come in any order: "-0 --list" and "--list
    // -0" must both pass.
    if (out->print0 && !out->options.FileListMode) {
        *error = CliText("--print0 needs --list", "--print0 には --list が必要です");
        return kCliUsageError;
    }
    // Past this check JSON never runs in list mode, so the default for directory lines below is on
    // for it, as for a tree.
    if (out->json && (out->print0 || out->options.FileListMode)) {
        *error = CliText("--json writes paths and the tree's depth: no --list or --print0 with it",
                         "--json はパスとツリーの深さを書くため、--list や --print0 とは併用できません");
        return kCliUsageError;
    }
    // Standard output cannot be opened as a file afterwards. Without -o the field holds "-" as
    // well, which is why outputGiven has to be tested: "--open" alone passes, "--open -o -" does
    // not.
    if (out->openWhenDone && outputGiven && out->output == "-") {
        *error = CliText("--open needs a listing file: -o FILE, or no -o for the temporary one",
                         "--open には一覧のファイルが必要です: -o FILE、または一時ファイルなら -o なし");
        return kCliUsageError;
    }
    // Replaces the default "-" with the empty name that stands for the temporary file. A name
    // given with -o is kept.
    if (out->openWhenDone && !outputGiven)
        out->output.clear();
    // Has to come before the glyph default, which reads cp932. It also overrides an explicit
    // "--encoding cp932", without an error.
    if (out->json)
        out->cp932 = 0;  // JSON is UTF-8
    // Uses the final encoding: "--encoding cp932" alone gives wide glyphs, but together with
    // --json it gives narrow ones, as cp932 has just been cleared. Glyphs named by the user are
    // left alone.
    if (out->glyphs < 0)
        out->glyphs = out->cp932 ? kGlyphsWide : kGlyphsNarrow;
    // An explicit --dirs or --no-dirs wins. Otherwise --list alone gives 0 and a tree gives 1,
    // while "--list --dirs" gives 1 in either order.
    out->options.DirView = dirs >= 0 ? dirs : (out->options.FileListMode ? 0 : 1);
    return kCliRun;
}

// *tlsMode is written only after both checks have passed, so a failure leaves it as it was. The
// scheme is compared exactly, so it has to be passed in lower case: "FTPS" would count as a scheme
// without TLS and return 1 with the mode unchanged.
int ApplySchemeTls(const std::string& scheme, int* tlsMode, std::string* error)
{
    int mode;
    if (scheme == "ftpes")
        mode = kRemoteTlsRequire;
    else if (scheme == "ftps")
        mode = kRemoteTlsImplicit;
    else
        return 1;
    // Must come before the --no-tls test. In a build without TLS the mode is never from the start,
    // so the other test would blame an option the user may not have given.
    if (!kRemoteHasTls) {
        *error = scheme + CliText("://: this build has no TLS", "://: このビルドは TLS に対応していません");
        return 0;
    }
    // In a build with TLS the default is auto, so never can only come from --no-tls. Any other
    // mode is replaced: "--tls" with an ftps URL ends as implicit TLS.
    if (*tlsMode == kRemoteTlsNever) {
        *error = scheme + CliText(":// contradicts --no-tls", ":// は --no-tls と矛盾します");
        return 0;
    }
    *tlsMode = mode;
    return 1;
}

std::string CliUsageText(void)
{
    // Both words come from the same platform constants as the defaults in ParseCliArguments, so
    // the help states the defaults that are really used. They stay untranslated because they are
    // what the user types: "passive" as in --passive, "utf-8" as the value of --encoding.
    const char* mode = kPlatformPassiveByDefault ? "passive" : "active";
    const char* encoding = kPlatformListingCp932 ? "cp932" : "utf-8";
    if (CliJapanese())
        return std::string(kUsageHeadJa) + encoding + kUsageMiddleJa + mode + kUsageTailJa;
    // The order is fixed by the pieces: the head ends inside the parenthesis for the encoding, the
    // middle inside the one for the mode.
    return std::string(kUsageHead) + encoding + kUsageMiddle + mode + kUsageTail;
}

// Expects the bare reason, as ParseCliArguments leaves it in *error: the program's name in front
// and the line end after it are added here.
int CliUsageError(const std::string& why)
{
#ifdef _WIN32
    // Double quotes, because the Windows command prompt does not treat single quotes as quoting.
    // The doubled backslashes are C escapes and print as single ones.
    static const char kUrl[] = "kelvorftp-cli \"ftp://user@127.0.0.1:2121/pub\"\n";
    static const char kText[] = "kelvorftp-cli \"127.0.0.1:2121\\user\\/pub\\password\"\n";
#else
    // Single quotes, because a POSIX shell would otherwise take the backslashes between the
    // connection text's fields as escapes and remove them.
    static const char kUrl[] = "kelvorftp-cli 'ftp://user@127.0.0.1:2121/pub'\n";
    static const char kText[] = "kelvorftp-cli '127.0.0.1:2121\\user\\/pub\\password'\n";
#endif
    // the second example lines up under the first: "例" takes two columns
    std::string text = "kelvorftp-cli: " + why + "\n" +
                       CliText("examples: ", "例: ") + kUrl + CliText("          ", "    ") + kText +
                       CliText("(see kelvorftp-cli --help)", "(詳しくは kelvorftp-cli --help)");
    ConsoleWriteError(text.c_str());
    return 2;
}
