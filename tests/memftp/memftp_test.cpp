// The in-memory server keeps the contract of listing/remote.h that the engine's tests rely on,
// its injected faults do what they say, and it notes the calls that break the contract.
#include <gtest/gtest.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/memftp/memftp.h"

namespace {

// The user, password and port 21 suit a server that accepts a login. The host and port are
// parameters because the failure cases pass "" and 0. Fields such as passive and tlsMode keep the
// defaults of RemoteLogin unless a test sets them.
RemoteLogin Login(const std::string& host = "mem", unsigned port = 21)
{
    RemoteLogin login;
    login.host = host;
    login.port = port;
    login.user = "u";
    login.password = "p";
    return login;
}

// Each test starts with one open client and one connection standing in "/", so open counts of 1
// and "connection 1" in the expected texts mean these two. The fixture owns both. A test that
// closes or discards one of them must set its pointer to NULL, or TearDown closes it a second
// time.
class MemFtp : public ::testing::Test {
protected:
    RemoteClient* client = NULL;
    RemoteConnection* c = NULL;

    void SetUp() override
    {
        // The server is state shared by the whole process, reached without a handle, so it is
        // emptied before the tree is built and again in TearDown. Injected faults and recorded
        // calls would otherwise reach the next test.
        MemFtpReset();
        MemFtpAddFile("/pub/readme.txt", 12);
        // The order of these additions is the order listings give back, "b.txt|A.TXT|noext|sub",
        // with nothing sorted. The mixed case and the name without a dot are there for the search
        // tests. Missing parents such as /pub come into being with the file.
        MemFtpAddFile("/pub/docs/b.txt", 1000);
        MemFtpAddFile("/pub/docs/A.TXT", 3);
        MemFtpAddFile("/pub/docs/noext", 1);
        MemFtpAddDirectory("/pub/docs/sub");
        MemFtpAddFile("/locked/inner/x", 1);
        // Refusing /locked also shuts out what lies below it: the tests expect a change to
        // /locked/inner to be refused as well, although that directory exists.
        MemFtpRefuseDirectory("/locked");
        RemoteFailure failure;
        client = RemoteOpenClient(&failure);
        // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
        // both pointers before closing.
        ASSERT_TRUE(client);
        RemoteLogin login = Login();
        c = RemoteConnect(client, &login, &failure);
        ASSERT_TRUE(c);
    }

    void TearDown() override
    {
        // The connection goes before its client. The other order is a breach that the server notes
        // as "RemoteCloseClient before connection 1 was closed".
        if (c)
            RemoteClose(c);
        if (client)
            RemoteCloseClient(client);
        MemFtpReset();
    }
};

// A failure comes back in the same string as a path would, so a single EXPECT_EQ checks both the
// success and the answer. The tests compare against "<failed the connection was lost>" and the
// like.
std::string Pwd(RemoteConnection* c)
{
    std::string path;
    RemoteFailure failure;
    if (!RemoteCurrentDirectory(c, &path, &failure))
        return "<failed " + failure.words + ">";
    return path;
}

// What a listing handed out: each entry's name and each problem as "!bits text".
struct Gathered {
    // Entries and problems share this one list, so their order relative to each other can be
    // checked.
    std::vector<std::string> items;
    // Runs parallel to targets, not to items: a problem adds to items alone, so indexes into
    // entries and items agree only while no problem has come.
    std::vector<RemoteEntry> entries;  // the texts not kept
    std::vector<std::string> targets;
};

// The name and target are built from pointer and length, so their length does not depend on a
// terminating NUL. They are copied at once because the copied entry holds just the pointers.
// Returning 1 lets the listing go on; 0 would end it as out of memory.
int GatherEntry(void* context, const RemoteEntry* e)
{
    Gathered* g = (Gathered*)context;
    g->items.push_back(std::string(e->name, e->nameLength));
    g->entries.push_back(*e);
    g->targets.push_back(std::string(e->target, e->targetLength));
    return 1;
}

// The bits are written in decimal, so a kRemoteProblemLine with the text "garbage line" becomes
// "!1 garbage line", and two flags combined show as their sum.
int GatherProblem(void* context, const RemoteProblem* p)
{
    Gathered* g = (Gathered*)context;
    g->items.push_back("!" + std::to_string(p->bits) + " " + std::string(p->text, p->length));
    return 1;
}

// The items of a whole listing joined with '|', or "<failed words>" when it failed (what the
// sink got then is no listing).
std::string Names(RemoteConnection* c, const char* search, Gathered* out = NULL,
                  RemoteFailure* failureOut = NULL)
{
    Gathered g;
    RemoteSink sink = {&g, GatherEntry, GatherProblem};
    RemoteFailure failure;
    int ok = RemoteList(c, search, &sink, &failure);
    // Copied out before the result is looked at, so a test can still count what the sink received
    // ahead of a failure. BrokenListings depends on this.
    if (out)
        *out = g;
    if (failureOut)
        *failureOut = failure;
    if (!ok)
        return "<failed " + failure.words + ">";
    std::string names;
    // The separator goes in front of each item once something has been written, so two items give
    // "b.txt|A.TXT" and an empty listing gives "".
    for (const std::string& item : g.items)
        names += (names.empty() ? "" : "|") + item;
    return names;
}

// The caller may leave out the failure; a local one then takes it, so the call under test still
// gets a valid place to write.
int Cd(RemoteConnection* c, const char* directory, RemoteFailure* failure = NULL)
{
    RemoteFailure own;
    return RemoteChangeDirectory(c, directory, failure ? failure : &own);
}

// The cases run one after another on the same connection, so each starts where the one before
// ended and their order matters. From /pub/docs/sub, "../../docs/./sub/.." climbs to /pub, enters
// docs and sub, and steps back to /pub/docs. Climbing above the root stays at "/", and "" changes
// nothing.
TEST_F(MemFtp, CurrentDirectoryFollowsEachChange)
{
    struct Case {
        const char* cwd;
        int ok;
        const char* after;  // PWD afterwards
    } cases[] = {
        {"/pub", 1, "/pub"},       {"docs", 1, "/pub/docs"},    {"..", 1, "/pub"},
        {"docs/sub/", 1, "/pub/docs/sub"}, {"../../docs/./sub/..", 1, "/pub/docs"},
        {"", 1, "/pub/docs"},      {"/../..", 1, "/"},          {"pub//docs", 1, "/pub/docs"},
        {"readme.txt", 0, "/pub/docs"}, {"/pub/readme.txt", 0, "/pub/docs"},
        {"/nowhere", 0, "/pub/docs"}, {"/locked", 0, "/pub/docs"},
        {"/locked/inner", 0, "/pub/docs"}, {"/", 1, "/"},
    };
    EXPECT_EQ(Pwd(c), "/");
    for (const Case& k : cases) {
        RemoteFailure failure;
        EXPECT_EQ(Cd(c, k.cwd, &failure), k.ok) << k.cwd;
        if (!k.ok) {
            EXPECT_EQ(failure.kind, kRemoteRefused) << k.cwd;
            EXPECT_EQ(failure.reply, "550 Failed to change directory.") << k.cwd;
            EXPECT_EQ(failure.words, failure.reply) << k.cwd;
        }
        // Checked after refusals too: a failed change must leave the connection in the directory
        // it had.
        EXPECT_EQ(Pwd(c), k.after) << k.cwd;
    }
    // arguments no command can carry
    for (const char* bad : {"a\r\nCWD /pub", "a\nb"}) {
        RemoteFailure failure;
        EXPECT_FALSE(Cd(c, bad, &failure));
        EXPECT_EQ(failure.kind, kRemoteBadArgument);
        // The table ended in "/". Had the first text been sent as it stands, its line break would
        // have begun a second command moving to /pub, so still being in "/" shows that nothing got
        // through.
        EXPECT_EQ(Pwd(c), "/");
    }
    // A line break in an argument is an ordinary failure and leaves no note. A NULL directory
    // fails with the same kind but counts as misuse by the caller, so it is noted as a breach.
    EXPECT_TRUE(MemFtpBreaches().empty());
    RemoteFailure failure;
    EXPECT_FALSE(RemoteChangeDirectory(c, NULL, &failure));
    EXPECT_EQ(failure.kind, kRemoteBadArgument);
    EXPECT_EQ(MemFtpBreaches(),
              (std::vector<std::string>{"RemoteChangeDirectory without a directory"}));
}

// Matching ignores case, and "*.*" also takes names without a dot, which is why "no*.*" finds
// noext. A search that holds a slash fails with the words of a bad argument, the same ones a line
// break gets. A search that matches nothing is a success with an empty listing.
TEST_F(MemFtp, SearchTextsSelectAsOurClientDoes)
{
    ASSERT_TRUE(Cd(c, "/pub/docs"));
    struct Case {
        const char* search;
        const char* names;
    } cases[] = {
        {NULL, "b.txt|A.TXT|noext|sub"},  {"*", "b.txt|A.TXT|noext|sub"},
        {"*.*", "b.txt|A.TXT|noext|sub"}, {"*.txt", "b.txt|A.TXT"},
        {"a.*", "A.TXT"},                 {"?.TxT", "b.txt|A.TXT"},
        {"no*.*", "noext"},               {"*.zip", ""},
        {"sub/*", "<failed a line break or NUL in an argument>"},
        {"*\r\nDELE x", "<failed a line break or NUL in an argument>"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Names(c, k.search), k.names) << (k.search ? k.search : "(null)");
    ASSERT_TRUE(Cd(c, "sub"));
    EXPECT_EQ(Names(c, "*.*"), "") << "an empty directory is a listing like any other";
}

TEST_F(MemFtp, EntriesCarryTypeSizeTimeAndTarget)
{
    // 5368709120 is 5 * 2^30, more than 32 bits can hold. A size cut to 32 bits would come out as
    // 1073741824 and fail the comparison.
    MemFtpAddFile("/pub/big.bin", 5368709120ull, MemFtpTime(2021, 4, 5, 6, 7, 8));
    // The directory already exists from SetUp. Adding it again sets its time and keeps its place,
    // as docs is still second in the expected names.
    MemFtpAddDirectory("/pub/docs", MemFtpTime(2024, 2, 29, 23, 59, 59));
    // No size is given for a link. The table expects 10, the length of "docs/b.txt".
    MemFtpAddLink("/pub/latest", "docs/b.txt", MemFtpTime(2020, 1, 2, 3, 4));
    MemFtpAddFile("/pub/day.txt", 7, MemFtpTime(2019, 12, 31));
    // The last argument 0 makes the size unknown. The entry must then report size 0 rather than
    // the 7 it was added with.
    MemFtpDescribeEntry("/pub/day.txt", kRemoteTimeDay, 0, 0);
    MemFtpAddFile("/pub/utc.txt", 9, MemFtpTime(2018, 6, 7, 8, 9, 10));
    MemFtpDescribeEntry("/pub/utc.txt", kRemoteTimeSecond, 1);
    MemFtpAddFile("/pub/undated.txt", 1, MemFtpTime(2018, 6, 7));
    // With no time precision the entry must report time 0, although a date was stored for it.
    MemFtpDescribeEntry("/pub/undated.txt", kRemoteTimeNone, 0);
    ASSERT_TRUE(Cd(c, "/pub"));
    Gathered g;
    EXPECT_EQ(Names(c, "*.*", &g), "readme.txt|docs|big.bin|latest|day.txt|utc.txt|undated.txt");
    ASSERT_EQ(g.entries.size(), 7u);
    struct Case {
        const char* id;
        // Index into both g.entries and g.targets. The listing holds no problems, so it is also
        // the position in the expected names.
        size_t at;
        int type;
        int sizeKnown;
        uint64_t size;
        FILETIME time;
        int precision;
        int utc;
        const char* target;
    } cases[] = {
        {"undated_file", 0, kRemoteFile, 1, 12, FILETIME(), kRemoteTimeNone, 0, ""},
        {"directory", 1, kRemoteDirectory, 1, 0, MemFtpTime(2024, 2, 29, 23, 59, 59),
         kRemoteTimeSecond, 0, ""},
        {"past_32_bits", 2, kRemoteFile, 1, 5368709120ull, MemFtpTime(2021, 4, 5, 6, 7, 8),
         kRemoteTimeSecond, 0, ""},
        {"link", 3, kRemoteLink, 1, 10, MemFtpTime(2020, 1, 2, 3, 4), kRemoteTimeSecond, 0,
         "docs/b.txt"},
        {"day_size_unknown", 4, kRemoteFile, 0, 0, MemFtpTime(2019, 12, 31), kRemoteTimeDay, 0, ""},
        {"utc", 5, kRemoteFile, 1, 9, MemFtpTime(2018, 6, 7, 8, 9, 10), kRemoteTimeSecond, 1, ""},
        {"no_time_given", 6, kRemoteFile, 1, 1, FILETIME(), kRemoteTimeNone, 0, ""},
    };
    for (const Case& k : cases) {
        const RemoteEntry& e = g.entries[k.at];
        EXPECT_EQ(e.type, k.type) << k.id;
        EXPECT_EQ(e.sizeKnown, k.sizeKnown) << k.id;
        EXPECT_EQ(e.size, k.size) << k.id;
        // The entry carries a FILETIME as one 64-bit number. The high half is widened before the
        // shift, since shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ(e.time, ((uint64_t)k.time.dwHighDateTime << 32) | k.time.dwLowDateTime) << k.id;
        EXPECT_EQ(e.timePrecision, k.precision) << k.id;
        EXPECT_EQ(e.timeUtc, k.utc) << k.id;
        EXPECT_EQ(g.targets[k.at], k.target) << k.id;
    }
    // the calendar: 2021-04-05 06:07:08 and a leap day, as SYSTEMTIME reads them back
    struct Date {
        FILETIME time;
        WORD fields[6];
    } dates[] = {
        {MemFtpTime(2021, 4, 5, 6, 7, 8), {2021, 4, 5, 6, 7, 8}},
        {MemFtpTime(2024, 2, 29, 23, 59, 59), {2024, 2, 29, 23, 59, 59}},
    };
    for (const Date& d : dates) {
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&d.time, &st));
        // The fields are picked out one by one because SYSTEMTIME keeps the day of the week
        // between month and day, and milliseconds at its end, so the structure cannot be compared
        // directly with six numbers.
        WORD got[6] = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
        EXPECT_EQ(memcmp(got, d.fields, sizeof got), 0) << got[0] << "-" << got[1] << "-" << got[2];
    }
    // FILETIME counts from 1601-01-01, so this date is exactly zero. That is the same value an
    // entry without a time reports, so the precision is what tells the two apart.
    FILETIME epoch = MemFtpTime(1601, 1, 1);
    EXPECT_EQ(epoch.dwLowDateTime | epoch.dwHighDateTime, 0u);
}

TEST_F(MemFtp, NamesOfAnyLengthAndProblemsInTheirPlace)
{
    // 70000 characters are more than a 16-bit length can count, so a name cut or wrapped on its
    // way to the sink would show.
    const std::string longName(70000, 'L');
    MemFtpAddFile("/odd/a.txt");
    MemFtpAddProblem("/odd", kRemoteProblemLine, "garbage line");
    MemFtpAddFile("/odd/" + longName);
    // The two flags together are the 48 in the expected "!48". The problem is added last and must
    // come last, after the long name.
    MemFtpAddProblem("/odd", kRemoteProblemLong | kRemoteProblemCut, "-rw-r--r-- 1 u g 1 Jan");
    ASSERT_TRUE(Cd(c, "/odd"));
    std::string all = "a.txt|!1 garbage line|" + longName + "|!48 -rw-r--r-- 1 u g 1 Jan";
    EXPECT_EQ(Names(c, NULL), all);
    EXPECT_EQ(Names(c, "*.txt"), "a.txt|!1 garbage line|!48 -rw-r--r-- 1 u g 1 Jan")
        << "problems whatever the search";
    // No name matches this search, yet both problems still arrive, so a caller learns of
    // unreadable lines even when nothing is selected.
    EXPECT_EQ(Names(c, "none"), "!1 garbage line|!48 -rw-r--r-- 1 u g 1 Jan");
}

TEST_F(MemFtp, SinkThatRunsOutOfMemoryEndsTheListing)
{
    ASSERT_TRUE(Cd(c, "/pub/docs"));
    struct Counting {
        int taken;
    } counting = {0};
    RemoteSink sink = {&counting,
                       [](void* context, const RemoteEntry*) {
                           // The first entry makes taken 1 and is accepted; the second makes it 2
                           // and returns 0. The directory holds four entries, so a final count of
                           // 2 proves that the sink is not called again after it has refused.
                           return ++((Counting*)context)->taken < 2 ? 1 : 0;  // then no memory
                       },
                       [](void*, const RemoteProblem*) { return 1; }};
    RemoteFailure failure;
    EXPECT_FALSE(RemoteList(c, NULL, &sink, &failure));
    EXPECT_EQ(counting.taken, 2);
    EXPECT_EQ(failure.kind, kRemoteNoMemory);
    EXPECT_EQ(failure.words, "out of memory");
    EXPECT_EQ(Names(c, NULL), "b.txt|A.TXT|noext|sub") << "the connection goes on";
}

TEST_F(MemFtp, CurrentDirectoryAnswers)
{
    ASSERT_TRUE(Cd(c, "/pub/docs"));
    struct Case {
        const char* id;
        // A plain function pointer is enough, because the lambdas capture nothing and reach the
        // server through the global g_memFtp.
        void (*inject)();
        int ok;
        const char* text;   // the path, or the failure's words
        const char* reply;
    } cases[] = {
        {"where_it_stands", [] {}, 1, "/pub/docs", ""},
        {"refused", [] { g_memFtp.pwdRefused = 1; }, 0, "550 Permission denied.",
         "550 Permission denied."},
        {"refused_with_the_last_line_of_a_reply",
         [] {
             g_memFtp.pwdRefused = 1;
             // Of a reply with several lines, the last one is kept, without its line end. The
             // escape byte must come out as the four visible characters \x1B, so a server cannot
             // put control codes into text that is shown.
             g_memFtp.lastReply = "550-Not now.\r\n550 No\x1b[1m way.\r\n";
         },
         0, "550 No\\x1B[1m way.", "550 No\\x1B[1m way."},
        {"override",
         [] {
             g_memFtp.pwdOverride = 1;
             g_memFtp.pwdText = "C:\\odd";
         },
         1, "C:\\odd", ""},
        {"override_empty",
         [] {
             // The flag is separate from the text so that an empty path can be a successful
             // answer. An empty pwdText alone would not say whether an override was meant.
             g_memFtp.pwdOverride = 1;
             g_memFtp.pwdText = "";
         },
         1, "", ""},
    };
    for (const Case& k : cases) {
        // Assigning a fresh MemFtpServer clears the faults of the case before and nothing else:
        // the connection, its directory and the file tree live on, as the first case shows by
        // still answering /pub/docs.
        g_memFtp = MemFtpServer();
        k.inject();
        // A value no case answers with, so it shows below that a refused call leaves the caller's
        // path alone.
        std::string path = "unchanged";
        RemoteFailure failure;
        EXPECT_EQ(RemoteCurrentDirectory(c, &path, &failure), k.ok) << k.id;
        if (k.ok) {
            EXPECT_EQ(path, k.text) << k.id;
        } else {
            EXPECT_EQ(failure.kind, kRemoteRefused) << k.id;
            EXPECT_EQ(failure.words, k.text) << k.id;
            EXPECT_EQ(path, "unchanged") << k.id;
        }
        EXPECT_EQ(failure.reply, k.reply) << k.id;
    }
}

TEST_F(MemFtp, BrokenListings)
{
    // broken at the second item selected, and past the last one
    struct Case {
        const char* search;
        // Counts the items selected, not those passed over. With "a.*" and 1, b.txt does not
        // count, A.TXT is handed out, and then the listing breaks. A number past the end, such as
        // 9 for four items, breaks it after the last one.
        unsigned after;
        RemoteFailureKind kind;
        size_t handed;      // items the sink got before the failure
        const char* words;  // "" : the listing passed
    } cases[] = {
        {NULL, 1, kRemoteLost, 1, "the connection was lost"},
        {"*.txt", 1, kRemoteTimedOut, 1, "the server did not answer in time"},
        {"a.*", 1, kRemoteRefused, 1, "426 Transfer aborted."},
        {"noext", 2, kRemoteCannotConnect, 1, "no data connection could be made"},
        {NULL, 4, kRemoteRefused, 4, "426 Transfer aborted."},
        {NULL, 9, kRemoteRefused, 4, "426 Transfer aborted."},
        {NULL, 0, kRemoteRefused, 0, "426 Transfer aborted."},
        {NULL, 0, kRemoteOk, 4, ""},
    };
    // Supplies the words of the refused cases, with its line end removed. The other kinds use
    // fixed words of their own.
    g_memFtp.lastReply = "426 Transfer aborted.\r\n";
    for (const Case& k : cases) {
        RemoteFailure failure;
        RemoteLogin login = Login();
        // Each case gets its own connection, since a lost or timed out listing ends the one it ran
        // on. The fixture's connection stays out of it.
        RemoteConnection* d = RemoteConnect(client, &login, &failure);
        ASSERT_TRUE(d);
        ASSERT_TRUE(Cd(d, "/pub/docs"));
        // Each round replaces the break set by the one before, and kRemoteOk in the last case
        // means no break, so all four items arrive.
        MemFtpBreakListing("/pub/docs", k.after, k.kind);
        Gathered g;
        std::string names = Names(d, k.search, &g, &failure);
        EXPECT_EQ(g.items.size(), k.handed) << k.after << " " << k.kind;
        if (*k.words) {
            EXPECT_EQ(names, std::string("<failed ") + k.words + ">") << k.after << " " << k.kind;
            EXPECT_EQ(failure.kind, k.kind);
        } else {
            EXPECT_EQ(names, "b.txt|A.TXT|noext|sub");
        }
        // lost and timed out take the connection with them; the others leave it as it was
        int ends = k.kind == kRemoteLost || k.kind == kRemoteTimedOut;
        // After a timeout the next call reports the connection as lost, not as timed out again:
        // the first failure tells the cause, later ones the state.
        EXPECT_EQ(Pwd(d), ends ? "<failed the connection was lost>" : "/pub/docs") << k.kind;
        RemoteClose(d);
    }
}

TEST_F(MemFtp, InjectedFaults)
{
    RemoteFailure failure;
    // one call alone fails; a kind that ends a connection takes the connection with it
    g_memFtp.failCall = (unsigned)MemFtpCalls().size() + 1;
    // Calls are numbered from 1 and SetUp has already made two, opening the client and connecting,
    // so the size plus 1 names the very next call, here number 3. The same change then passes at
    // the second try, because the fault fits just that number.
    g_memFtp.failKind = kRemoteRefused;
    EXPECT_FALSE(Cd(c, "/pub", &failure));
    EXPECT_EQ(failure.kind, kRemoteRefused);
    EXPECT_EQ(failure.words, "550 Permission denied.");
    EXPECT_TRUE(Cd(c, "/pub"));
    g_memFtp.failCall = (unsigned)MemFtpCalls().size() + 1;
    g_memFtp.failKind = kRemoteTimedOut;
    EXPECT_FALSE(Cd(c, "/", &failure));
    EXPECT_EQ(failure.kind, kRemoteTimedOut);
    EXPECT_EQ(failure.words, "the server did not answer in time");
    // A timeout means that no answer came, so there is no reply to show, unlike the refusal above.
    EXPECT_EQ(failure.reply, "");
    EXPECT_EQ(Pwd(c), "<failed the connection was lost>");

    // one connection drops; another goes on
    RemoteLogin login = Login();
    RemoteConnection* first = RemoteConnect(client, &login, &failure);
    RemoteConnection* second = RemoteConnect(client, &login, &failure);
    ASSERT_TRUE(first && second);
    // Plus 2 lets the next call pass and strikes the one after it. Any recorded call added between
    // this line and the two changes would move the fault to the wrong one.
    g_memFtp.dropConnectionAtCall = (unsigned)MemFtpCalls().size() + 2;
    EXPECT_TRUE(Cd(first, "/pub"));
    EXPECT_FALSE(Cd(first, "docs", &failure));
    EXPECT_EQ(failure.kind, kRemoteLost);
    EXPECT_EQ(Names(first, NULL), "<failed the connection was lost>");
    EXPECT_TRUE(Cd(second, "/pub/docs"));
    EXPECT_EQ(Names(second, "*.txt"), "b.txt|A.TXT");

    // the server goes away: everything after fails but closing
    g_memFtp.dropAtCall = (unsigned)MemFtpCalls().size() + 2;
    // This is the call before the chosen number and still succeeds; the next one meets the fault.
    // From then on even a new connection fails as lost, unlike the drop of a single connection
    // above.
    EXPECT_EQ(Pwd(second), "/pub/docs");
    EXPECT_EQ(Pwd(second), "<failed the connection was lost>");
    EXPECT_FALSE(RemoteConnect(client, &login, &failure));
    EXPECT_EQ(failure.kind, kRemoteLost);
    RemoteClose(first);
    RemoteClose(second);
    // Closing has to work on a dead connection too, since the owner must be able to give it back
    // whatever happened to the server.
    EXPECT_EQ(MemFtpCalls().back().ok, 1);
}

TEST_F(MemFtp, LoginFailures)
{
    struct Case {
        const char* id;
        void (*inject)();
        RemoteLogin login;
        RemoteFailureKind kind;
        const char* words;
        const char* reply;
    } cases[] = {
        {"refused_login", [] { g_memFtp.connectFails = kRemoteLogin; }, Login(), kRemoteLogin,
         "530 Login incorrect.", "530 Login incorrect."},
        {"refused_login_with_its_reply",
         [] {
             g_memFtp.connectFails = kRemoteLogin;
             g_memFtp.connectReply = "530 Sorry.\r\n";
         },
         Login(), kRemoteLogin, "530 Sorry.", "530 Sorry."},
        {"no_connection", [] { g_memFtp.connectFails = kRemoteCannotConnect; }, Login(),
         kRemoteCannotConnect, "connection refused", ""},
        {"unknown_host", [] { g_memFtp.connectFails = kRemoteNotResolved; }, Login(),
         kRemoteNotResolved, "no address is known for it", ""},
        {"no_greeting", [] { g_memFtp.connectFails = kRemoteNoGreeting; }, Login(),
         kRemoteNoGreeting, "421 Service not available.", "421 Service not available."},
        {"timed_out", [] { g_memFtp.connectFails = kRemoteTimedOut; }, Login(), kRemoteTimedOut,
         "the server did not answer in time", ""},
        {"no_host", [] {}, Login(""), kRemoteNotResolved, "no address is known for it", ""},
        {"port_zero", [] {}, Login("mem", 0), kRemoteBadArgument,
         "a line break or NUL in an argument", ""},
        {"home_missing", [] { g_memFtp.loginDirectory = "/nowhere"; }, Login(), kRemoteLogin,
         "530 No home directory.", "530 No home directory."},
        {"too_many", [] { g_memFtp.connectionsMax = 1; }, Login(), kRemoteRefused,
         "421 Too many connections.", "421 Too many connections."},
    };
    for (const Case& k : cases) {
        // Without a fresh server the fault of one case would carry over into the next, and cases
        // that inject nothing, such as the empty host, would fail for the wrong reason.
        g_memFtp = MemFtpServer();
        k.inject();
        RemoteFailure failure;
        EXPECT_FALSE(RemoteConnect(client, &k.login, &failure)) << k.id;
        EXPECT_EQ(failure.kind, k.kind) << k.id;
        EXPECT_EQ(failure.words, k.words) << k.id;
        EXPECT_EQ(failure.reply, k.reply) << k.id;
        // The one left open is the fixture's. It also explains the too_many case: with a limit of
        // 1 that connection fills the server, so the next is refused.
        EXPECT_EQ(MemFtpOpenConnections(), 1) << k.id << ": nothing stays open";
    }
    // TLS is not to be had here
    g_memFtp = MemFtpServer();
    RemoteLogin tls = Login();
    tls.tlsMode = kRemoteTlsRequire;
    std::string error;
    // Two ways lead to the same answer: the check beforehand explains itself in error, and
    // connecting without heeding it fails with kRemoteTls.
    EXPECT_FALSE(RemoteCheckTls(&tls, &error));
    EXPECT_FALSE(error.empty());
    RemoteFailure failure;
    EXPECT_FALSE(RemoteConnect(client, &tls, &failure));
    EXPECT_EQ(failure.kind, kRemoteTls);
    EXPECT_EQ(kRemoteHasTls, 0);
    // the client itself
    g_memFtp.openFails = 1;
    EXPECT_FALSE(RemoteOpenClient(&failure));
    EXPECT_EQ(failure.kind, kRemoteUnavailable);
    // A failed open must not count as a client; the 1 is the fixture's own.
    EXPECT_EQ(MemFtpOpenClients(), 1);
    // where a connection starts
    g_memFtp = MemFtpServer();
    g_memFtp.loginDirectory = "/pub/docs";
    RemoteLogin login = Login();
    RemoteConnection* d = RemoteConnect(client, &login, &failure);
    ASSERT_TRUE(d);
    EXPECT_EQ(Pwd(d), "/pub/docs");
    RemoteClose(d);
    EXPECT_EQ(RemoteReplacesLostConnections(), 1);
    g_memFtp.replacesLostConnections = 0;
    EXPECT_EQ(RemoteReplacesLostConnections(), 0) << "as WinINet answers";
}

TEST_F(MemFtp, AbortEndsTheCallUnderWayAndEveryLaterOne)
{
    ASSERT_TRUE(Cd(c, "/pub/docs"));
    // aborted from the sink, as from another thread while the listing comes in
    struct Aborting {
        RemoteConnection* c;
        int taken;
    } aborting = {c, 0};
    RemoteSink sink = {&aborting,
                       [](void* context, const RemoteEntry*) {
                           Aborting* a = (Aborting*)context;
                           // The abort comes during the second entry, and the sink still returns
                           // 1. The listing must therefore end because of the abort, with
                           // kRemoteAborted, and not because the sink asked for it, which would
                           // give kRemoteNoMemory.
                           if (++a->taken == 2)
                               RemoteAbort(a->c);
                           return 1;
                       },
                       [](void*, const RemoteProblem*) { return 1; }};
    RemoteFailure failure;
    EXPECT_FALSE(RemoteList(c, NULL, &sink, &failure));
    EXPECT_EQ(aborting.taken, 2);
    EXPECT_EQ(failure.kind, kRemoteAborted);
    EXPECT_EQ(failure.words, "the connection was closed");
    EXPECT_EQ(Pwd(c), "<failed the connection was closed>");
    EXPECT_FALSE(Cd(c, "/"));
    RemoteAbort(c);  // again: nothing more
    // The streamed text is evaluated just when the check fails, so reading element 0 is no problem
    // while the list is empty.
    EXPECT_TRUE(MemFtpBreaches().empty()) << MemFtpBreaches()[0];
    EXPECT_EQ(MemFtpOpenConnections(), 1) << "still the owner's to close";
}

TEST_F(MemFtp, BreachesOfTheContractAreNoted)
{
    // a call on a connection while another is under way on it: here, from the sink
    ASSERT_TRUE(Cd(c, "/pub"));
    // The connection itself is the context, so the sink can call back on it while the listing is
    // still under way.
    RemoteSink sink = {c,
                       [](void* context, const RemoteEntry*) {
                           RemoteFailure failure;
                           std::string path;
                           RemoteCurrentDirectory((RemoteConnection*)context, &path, &failure);
                           return 1;
                       },
                       [](void*, const RemoteProblem*) { return 1; }};
    RemoteFailure failure;
    // The search selects one entry, so the sink runs once and leaves exactly one breach. The
    // listing itself still succeeds: the breach is noted without disturbing the call it
    // interrupted.
    EXPECT_TRUE(RemoteList(c, "readme.txt", &sink, &failure));
    RemoteLogin login = Login();
    RemoteConnection* d = RemoteConnect(client, &login, &failure);
    ASSERT_TRUE(d);
    // From here on d is used although it is closed. Each such call must be noted with the number
    // 2, since this was the second connection made after the reset.
    RemoteClose(d);
    EXPECT_FALSE(Cd(d, "/"));
    RemoteAbort(d);
    RemoteClose(d);
    EXPECT_FALSE(RemoteList(c, NULL, NULL, &failure));
    RemoteCloseClient(client);
    // Keeps TearDown from closing the client again. c is still open and stays set, so TearDown
    // closes it.
    client = NULL;
    EXPECT_EQ(MemFtpBreaches(), (std::vector<std::string>{
                                    "RemoteCurrentDirectory while another call is under way on "
                                    "connection 1",
                                    "RemoteChangeDirectory on closed connection 2",
                                    "RemoteAbort on closed connection 2",
                                    "RemoteClose of closed connection 2",
                                    "RemoteList without a sink",
                                    "RemoteCloseClient before connection 1 was closed",
                                }));
}

TEST_F(MemFtp, EveryCallIsRecorded)
{
    // Discards the client and connection SetUp made along with their recorded calls, so the
    // record, the connection numbers and the open counts below start afresh.
    MemFtpReset();
    MemFtpAddFile("/a/f", 1);
    g_memFtp.loginDirectory = "/a";
    static unsigned s_marks;
    // Set apart from the declaration so that a repeated run of the test starts at 100 again. The
    // variable is static because the lambda below captures nothing.
    s_marks = 100;
    g_memFtp.mark = [] { return s_marks++; };
    RemoteFailure failure;
    RemoteClient* i = RemoteOpenClient(&failure);
    RemoteLogin login = Login("host", 2121);
    login.user = "user";
    login.password = "pass";
    login.passive = 1;
    RemoteConnection* k = RemoteConnect(i, &login, &failure);
    ASSERT_TRUE(k);
    EXPECT_EQ(Pwd(k), "/a");
    EXPECT_FALSE(Cd(k, "b"));
    EXPECT_EQ(Names(k, "f*"), "f");
    EXPECT_EQ(Names(k, NULL), "f");
    RemoteAbort(k);
    RemoteClose(k);
    RemoteCloseClient(i);
    EXPECT_EQ(MemFtpCallLines(), (std::vector<std::string>{
                                     "RemoteOpenClient",
                                     "RemoteConnect host 2121 user pass 1",
                                     "RemoteCurrentDirectory",
                                     "RemoteChangeDirectory b",
                                     "RemoteList f*",
                                     "RemoteList (null)",
                                     "RemoteAbort",
                                     "RemoteClose",
                                     "RemoteCloseClient",
                                 }));
    std::vector<MemFtpCall> calls = MemFtpCalls();
    ASSERT_EQ(calls.size(), 9u);
    for (size_t n = 0; n < calls.size(); n++) {
        // Call 3 is the change to "b", the one meant to fail: /a holds nothing but f.
        EXPECT_EQ(calls[n].ok, n != 3) << n;
        // Opening and closing the client belong to no connection and carry 0; the calls between
        // them carry 1.
        EXPECT_EQ(calls[n].connection, n == 0 || n == 8 ? 0u : 1u) << n;
        // The calls follow one another on a single thread, so call n begins after n others have
        // returned and is itself the return numbered n + 1. Overlapping calls would break this
        // pattern.
        EXPECT_EQ(calls[n].returnsBefore, n) << n;
        EXPECT_EQ(calls[n].returnOrder, n + 1) << n;
        EXPECT_EQ(calls[n].mark, 100 + n) << n;
    }
    EXPECT_EQ(calls[3].failure, kRemoteRefused);
    EXPECT_EQ(MemFtpCallLines("RemoteList"),
              (std::vector<std::string>{"RemoteList f*", "RemoteList (null)"}));
    // These two pointers date from before the reset, so TearDown must not close them.
    client = NULL;
    c = NULL;
    EXPECT_EQ(MemFtpOpenClients(), 0);
    EXPECT_EQ(MemFtpOpenConnections(), 0);
}

// A hint given before one change names the change expected after it. "/pub/docs" is given before
// moving to /pub and the next change goes there, so it is followed. "/pub" is given before "/",
// but /locked comes next, so it is missed. The empty hint counts as neither.
TEST_F(MemFtp, HintsAreCountedAgainstTheChangeAfterTheNext)
{
    struct Step {
        const char* hint;  // NULL: no hint before this change
        const char* cwd;
    } steps[] = {
        {"/pub/docs", "/pub"},   // followed by the change after it
        {NULL, "/pub/docs"},
        {"/pub", "/"},           // missed: another change came
        {"", "/locked"},         // none given
        {NULL, "/"},
        {NULL, "/pub/docs/sub"},
    };
    for (const Step& s : steps) {
        if (s.hint)
            RemoteHintNext(c, s.hint);
        // The result is ignored on purpose: the change to /locked is refused, and it still counts
        // as the change that came after the hint.
        Cd(c, s.cwd);
    }
    MemFtpHintCounts hints = MemFtpHints();
    EXPECT_EQ(hints.followed, 1u);
    EXPECT_EQ(hints.missed, 1u);
    EXPECT_TRUE(MemFtpCallLines("RemoteHintNext").empty()) << "hints are no calls of the record";
}

// Each path's items joined as Names() joins them, "<again>" for a path asked again; then
// "=0 words" when the call returned 0.
std::vector<std::string> ByPaths(RemoteConnection* c, const std::vector<std::string>& paths,
                                 int exact = 0, const char* search = "*.*")
{
    // Given its full size before any address is taken. The sinks point into it, and growing it
    // later could move the elements and leave those pointers dangling.
    std::vector<Gathered> gathered(paths.size());
    std::vector<RemoteSink> sinks;
    std::vector<const char*> texts;
    for (size_t i = 0; i < paths.size(); i++) {
        sinks.push_back(RemoteSink{&gathered[i], GatherEntry, GatherProblem});
        texts.push_back(paths[i].c_str());
    }
    // The starting value marks a path whose result was not filled in; it shows up as "<no result>"
    // below.
    std::vector<int> results(paths.size(), -1);
    RemoteFailure failure;
    int ok = RemoteListPaths(c, texts.data(), paths.size(), search, exact, sinks.data(),
                             results.data(), &failure);
    std::vector<std::string> out;
    for (size_t i = 0; i < paths.size(); i++) {
        std::string names;
        for (const std::string& item : gathered[i].items)
            names += (names.empty() ? "" : "|") + item;
        // A path to be asked again must have handed out nothing, or the caller would get its items
        // twice. A break of that rule gets a text of its own, so no expected value matches it.
        if (results[i] == kRemotePathAskAgain)
            names = gathered[i].items.empty() ? "<again>" : "<again, yet handed out>";
        else if (results[i] != kRemotePathListed)
            names = "<no result>";
        out.push_back(names);
    }
    if (!ok)
        out.push_back("=0 " + failure.words);
    return out;
}

TEST_F(MemFtp, DirectoriesListedByPathHoldWhatTheirOwnListingHolds)
{
    MemFtpAddProblem("/pub/docs", kRemoteProblemLine, "odd line");
    MemFtpAddFile("/broken/x", 1);
    MemFtpBreakListing("/broken", 0, kRemoteRefused);
    MemFtpAddFile("/again/y", 1);
    g_memFtp.askAgain = {"/again"};
    g_memFtp.listPaths = 1;
    ASSERT_TRUE(Cd(c, "/pub/docs"));
    // The expected texts come from ordinary listings of the same directories, so the comparison is
    // between the two ways of listing, the problem line included.
    std::string docs = Names(c, "*.*");
    ASSERT_TRUE(Cd(c, "/pub"));
    std::string pub = Names(c, "*.*");
    std::string txt = Names(c, "*.txt");
    ASSERT_TRUE(Cd(c, "/"));
    // Refused, missing and broken directories, a file, a path the server was told to put off and
    // the relative "pub" all come back as ask again, while the call as a whole succeeds. The last
    // path gives "" because an empty directory counts as listed.
    EXPECT_EQ(ByPaths(c, {"/pub/docs", "/pub", "/locked", "/locked/inner", "/none", "/pub/readme.txt",
                          "/broken", "/again", "pub", "/pub/docs/sub"}),
              (std::vector<std::string>{docs, pub, "<again>", "<again>", "<again>", "<again>",
                                        "<again>", "<again>", "<again>", ""}));
    EXPECT_EQ(ByPaths(c, {"/pub"}, 0, "*.txt"), std::vector<std::string>{txt});
    EXPECT_EQ(ByPaths(c, {}), std::vector<std::string>());
    EXPECT_EQ(Pwd(c), "/") << "listing by path changes no directory";
    std::vector<MemFtpCall> calls = MemFtpCalls();
    // Three batches and one RemoteCurrentDirectory were made since, so the first batch is fourth
    // from the end. Another recorded call added above would shift this.
    const MemFtpCall& first = calls[calls.size() - 4];
    EXPECT_EQ(first.name, "RemoteListPaths");
    // The arguments are the exact flag, the search and then the paths. The part compared is
    // exactly 20 characters long.
    EXPECT_EQ(first.args.substr(0, 20), "0 *.* /pub/docs /pub");
    EXPECT_EQ(first.listed, (std::vector<std::string>{"/pub/docs", "/pub", "/pub/docs/sub"}));
    EXPECT_EQ(MemFtpBreaches(), std::vector<std::string>());
}

TEST_F(MemFtp, WhatCanListPathsAnswers)
{
    struct Case {
        // With listPaths 0 the answer is no, with 1 it is yes, and with 2 it is yes once the
        // connection has made a listing. exactToo 0 turns down exact searches alone, as in {1, 0,
        // 0, 1, 0}.
        int listPaths, exactToo, listedFirst;
        int answer0, answer1;
    } cases[] = {
        {0, 1, 1, 0, 0}, {1, 1, 0, 1, 1}, {1, 0, 0, 1, 0}, {2, 1, 0, 0, 0}, {2, 1, 1, 1, 1},
    };
    for (const Case& k : cases) {
        RemoteFailure failure;
        RemoteLogin login = Login();
        // A new connection for each case, because mode 2 depends on what that connection has
        // listed: the listing made in the first case must not help the fourth.
        RemoteConnection* d = RemoteConnect(client, &login, &failure);
        ASSERT_TRUE(d);
        g_memFtp.listPaths = k.listPaths;
        g_memFtp.listPathsExact = k.exactToo;
        if (k.listedFirst) {
            EXPECT_EQ(Names(d, "*.*"), "pub|locked");
        }
        EXPECT_EQ(RemoteCanListPaths(d, 0), k.answer0) << k.listPaths << k.exactToo << k.listedFirst;
        EXPECT_EQ(RemoteCanListPaths(d, 1), k.answer1) << k.listPaths << k.exactToo << k.listedFirst;
        RemoteClose(d);
    }
    g_memFtp.listPaths = 1;
    RemoteAbort(c);
    EXPECT_EQ(RemoteCanListPaths(c, 0), 0) << "aborted";
    // Five cases ask twice each, and the aborted connection is asked once.
    EXPECT_EQ(MemFtpCallLines("RemoteCanListPaths").size(), 11u);
    EXPECT_EQ(MemFtpBreaches(), std::vector<std::string>());
    g_memFtp.listPaths = 0;
    // The returned texts do not matter here; the call is made for the breach it leaves.
    ByPaths(c, {"/pub"});
    EXPECT_EQ(MemFtpBreaches(),
              std::vector<std::string>{"RemoteListPaths where RemoteCanListPaths says no"});
}

// Kept outside the test because the inBatch lambda captures nothing and has to reach both.
unsigned s_abortBatch;
RemoteConnection* s_abortOn;

TEST_F(MemFtp, BatchesLoseTheirConnectionOrAreAbortedMidway)
{
    g_memFtp.listPaths = 1;
    ASSERT_TRUE(Cd(c, "/pub/docs"));
    std::string docs = Names(c, "*.*");
    ASSERT_TRUE(Cd(c, "/"));
    std::vector<std::string> paths = {"/pub/docs", "/locked", "/pub", "/pub/docs/sub"};
    // the second batch loses its connection after one listing: the rest are asked again
    g_memFtp.loseBatch = 2;
    // Batches count from 1, so the single-path call below is the first and passes, and the second
    // one breaks after its first listing. What was already handed out stays valid: /pub/docs is
    // complete and only the others are asked again.
    g_memFtp.loseBatchAfter = 1;
    EXPECT_EQ(ByPaths(c, {"/pub/docs/sub"}), std::vector<std::string>{""});
    EXPECT_EQ(ByPaths(c, paths), (std::vector<std::string>{docs, "<again>", "<again>", "<again>",
                                                           "=0 the connection was lost"}));
    EXPECT_EQ(RemoteCanListPaths(c, 0), 0);
    EXPECT_EQ(Names(c, "*.*"), "<failed the connection was lost>");
    // an abort between two listings of a batch
    RemoteFailure failure;
    RemoteLogin login = Login();
    RemoteConnection* d = RemoteConnect(client, &login, &failure);
    ASSERT_TRUE(d);
    s_abortOn = d;
    // Batches are counted across connections: two ran on c, so the first on d is number 3.
    s_abortBatch = 3;
    g_memFtp.inBatch = [](unsigned batch, size_t handedOut) {
        if (batch == s_abortBatch && handedOut == 1)
            RemoteAbort(s_abortOn);
    };
    EXPECT_EQ(ByPaths(d, paths), (std::vector<std::string>{docs, "<again>", "<again>", "<again>",
                                                           "=0 the connection was closed"}));
    // an injected fault: every path asked again, the connection kept when the fault does not
    // end it
    RemoteConnection* e = RemoteConnect(client, &login, &failure);
    ASSERT_TRUE(e);
    // Set after e was connected, since connecting is itself a recorded call and would otherwise
    // take the fault. The batch then returns success with every path to be asked again, as the
    // missing "=0" shows.
    g_memFtp.failCall = (unsigned)MemFtpCalls().size() + 1;
    EXPECT_EQ(ByPaths(e, paths), (std::vector<std::string>{"<again>", "<again>", "<again>", "<again>"}));
    EXPECT_EQ(ByPaths(e, {"/pub/docs"}), std::vector<std::string>{docs});
    RemoteClose(d);
    RemoteClose(e);
    EXPECT_EQ(MemFtpBreaches(), std::vector<std::string>());
}

TEST_F(MemFtp, QuietComesWhenNoCallIsUnderWay)
{
    ASSERT_TRUE(Cd(c, "/pub"));
    EXPECT_EQ(Names(c, NULL), "readme.txt|docs");
    EXPECT_TRUE(MemFtpWaitForQuiet(1, 60));
    // The first argument is the number of listings that must have been made. Just one has
    // finished, so the answer is no even though nothing is running.
    EXPECT_FALSE(MemFtpWaitForQuiet(2, 0)) << "one listing so far";
    // a listing held in its sink on another thread is under way
    struct Held {
        // Guards inside and release, which the two threads use to take turns: the sink reports
        // that it is inside, and the test tells it when to go on.
        std::mutex lock;
        std::condition_variable changed;
        int inside = 0;
        int release = 0;
    } held;
    RemoteSink sink = {&held,
                       [](void* context, const RemoteEntry*) {
                           Held* h = (Held*)context;
                           std::unique_lock<std::mutex> lock(h->lock);
                           h->inside = 1;
                           h->changed.notify_all();
                           // Waiting gives up the lock, so the test can take it to set release.
                           // The condition is checked again on each wake-up, so a spurious one
                           // does not end the listing early.
                           h->changed.wait(lock, [h] { return h->release != 0; });
                           return 1;
                       },
                       [](void*, const RemoteProblem*) { return 1; }};
    // A lambda cannot capture a member by name, so the pointer is copied to a local first.
    RemoteConnection* listing = c;
    std::thread other([listing, &sink] {
        RemoteFailure failure;
        RemoteList(listing, "readme.txt", &sink, &failure);
    });
    {
        std::unique_lock<std::mutex> lock(held.lock);
        // Waits until the listing is truly inside its sink. Without this the check below could run
        // before the other thread had begun, when one listing is done and all is quiet, and would
        // wrongly answer yes.
        held.changed.wait(lock, [&held] { return held.inside != 0; });
    }
    EXPECT_FALSE(MemFtpWaitForQuiet(1, 0));
    {
        std::lock_guard<std::mutex> lock(held.lock);
        held.release = 1;
        held.changed.notify_all();
    }
    // Needs both the second listing and its end. It may have to wait, since the other thread still
    // has to wake up and return.
    EXPECT_TRUE(MemFtpWaitForQuiet(2, 60));
    // held and sink are locals that the other thread uses, so it must be finished before they go
    // out of scope.
    other.join();
}

}  // namespace
