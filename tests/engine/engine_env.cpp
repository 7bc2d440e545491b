// The engine tests' view of the server fixture and their small file helpers.
#include "tests/engine/engine_env.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <random>
#include <sstream>

#include "ftp/job.h"
#include "listing/options.h"
#include "listing/text_style.h"
#include "platform/platform.h"
#include "tests/engine/test_host.h"

// The fixture describes itself through environment variables. An unset one reads as empty text,
// since a std::string must not be built from a null pointer; RealServers then returns an empty
// list.
static std::string Env(const char* name)
{
    const char* v = getenv(name);
    return v ? v : "";
}

std::vector<TestServer> RealServers(void)
{
    std::vector<TestServer> out;
    std::stringstream list(Env("KELVOR_FTP_SERVERS"));
    std::string item;
    while (std::getline(list, item, ',')) {
        // Each item is name@address, split at its first "@": "vsftpd@localhost:2121" gives
        // "vsftpd" and "localhost:2121". An item without "@" is skipped.
        size_t at = item.find('@');
        if (at != std::string::npos)
            out.push_back({item.substr(0, at), item.substr(at + 1)});
    }
    return out;
}

std::string ScriptedAddress(void) { return Env("KELVOR_FTP_SCRIPTED"); }
std::string TestUser(void) { return Env("KELVOR_FTP_USER"); }
std::string TestPassword(void) { return Env("KELVOR_FTP_PASSWORD"); }

std::string ConnectionFor(const std::string& address, const std::string& directory,
                          const std::string& user, const std::string& password)
{
    // The user goes before the directory here, although the parameters come in the other order.
    return address + "\\" + user + "\\" + directory + "\\" + password;
}

std::string ConnectionFor(const TestServer& server, const std::string& directory)
{
    return ConnectionFor(server.address, directory, TestUser(), TestPassword());
}

std::string ListingPath(const std::string& name)
{
    // The serial keeps paths apart within one process, even when two calls use the same name; the
    // random number is drawn once per process.
    static std::atomic<int> serial(0);
    static const unsigned run = std::random_device()();  // runs of several builds share the folder
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string path = std::string(temp) + "kelvor-test-" + std::to_string(run) + "-" +
                       std::to_string(serial++) + "-" + name;
    remove(path.c_str());
    return path;
}

std::string ReadWhole(const std::string& path)
{
    // Binary mode keeps "\r\n" as written, so comparisons see the exact bytes of the listing.
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    // The line end is read at call time, so the text style must be set before the expected text is
    // built.
    for (const std::string& line : lines)
        text += line + g_textStyle.lineEnd;
    return text;
}

int RunJob(const std::string& text, const std::string& output)
{
    TestHostReset();
    g_openWhenDone = 0;
    return RunListingJob(NULL, text.c_str(), output.c_str());
}

std::string IncompleteMessage(const std::string& output, unsigned long problems,
                              const std::string& firstLine, int cut, const std::string& cutShown)
{
    std::string text = "出力結果は不完全です。問題が " + std::to_string(problems) + " 件あります。\n\"" +
                       output + "\"\n" + firstLine;
    // Without a cut, cutShown is ignored.
    if (cut) {
        text += "\n一覧は途中で終わっています。";
        if (!cutShown.empty())
            text += "\n" + cutShown;
    }
    return text;
}

void Apply(const Opt& o)
{
    // Start from the defaults so that no field keeps a value from an earlier case.
    SetDefaultOptions(&g_options);
    g_options.FileListMode = o.list;
    g_options.FileView = o.files;
    g_options.DirView = o.dirs;
    g_options.FileInfo = o.fileDates;
    g_options.DirInfo = o.dirDates;
    g_options.FileSize = o.sizes;
    g_options.Sort = o.sort;
    g_options.UsePattern = o.usePattern;
    // The "%s" keeps a percent sign in the pattern literal; a pattern too long for the buffer is
    // cut and still terminated.
    snprintf(g_options.PatternString, sizeof g_options.PatternString, "%s", o.pattern);
}

void ApplyForm(const Form& f)
{
    // The whole form is replaced, so exclude patterns of an earlier case do not pile up.
    g_listingForm = f.form;
}
