// Shared pieces of the engine tests: the fixture's servers, job runs and listing files.
#ifndef KELVOR_TESTS_ENGINE_ENV_H
#define KELVOR_TESTS_ENGINE_ENV_H

#include <string>
#include <vector>

#include "listing/text_style.h"

struct TestServer {
    std::string name;  // pureftpd, vsftpd, pyftpdlib
    std::string address;  // host:port
};

// The real servers of the fixture (KELVOR_FTP_SERVERS), and the scripted one.
std::vector<TestServer> RealServers(void);
std::string ScriptedAddress(void);
std::string TestUser(void);
std::string TestPassword(void);

// "address\user\directory\password".
std::string ConnectionFor(const std::string& address, const std::string& directory,
                          const std::string& user, const std::string& password);
std::string ConnectionFor(const TestServer& server, const std::string& directory);

// A fresh path for a listing file in the temporary directory.
std::string ListingPath(const std::string& name);
std::string ReadWhole(const std::string& path);

// Lines joined with the listing's line end, each terminated.
std::string JoinLines(const std::vector<std::string>& lines);

// The listing switches a case sets, in the order of ListingOptions' fields. Written by name:
// TreeWith() or ListWith() (everything off), then what to show, e.g.
// TreeWith().Files().Dirs().Sorted() or ListWith().Files().Sizes().Pattern("*.html").
struct Opt {
    int list, files, dirs, fileDates, dirDates, sizes, sort, usePattern;
    const char* pattern;

    Opt Files() const { Opt o = *this; o.files = 1; return o; }
    Opt Dirs() const { Opt o = *this; o.dirs = 1; return o; }
    Opt FileDates() const { Opt o = *this; o.fileDates = 1; return o; }
    Opt DirDates() const { Opt o = *this; o.dirDates = 1; return o; }
    Opt Sizes() const { Opt o = *this; o.sizes = 1; return o; }
    Opt Sorted() const { Opt o = *this; o.sort = 1; return o; }
    // Files restricted to `patterns` (UsePattern on).
    Opt Pattern(const char* patterns) const
    {
        Opt o = PatternText(patterns);
        o.usePattern = 1;
        return o;
    }
    // The pattern text set, UsePattern left off.
    Opt PatternText(const char* patterns) const { Opt o = *this; o.pattern = patterns; return o; }
};

// The tree form, or the list form (one full path a line), with nothing shown yet.
inline Opt TreeWith(void) { return Opt{0, 0, 0, 0, 0, 0, 0, 0, ""}; }
inline Opt ListWith(void) { return Opt{1, 0, 0, 0, 0, 0, 0, 0, ""}; }

// g_options from the built-in defaults with `o` applied.
void Apply(const Opt& o);

// The command line's forms of the listing (g_listingForm) a case sets, from none (the GUI's):
// FormWith().MaxDepth(1).Exclude("*.txt").Report().
struct Form {
    ListingForm form;

    Form MaxDepth(int levels) const { Form f = *this; f.form.maxDepth = levels; return f; }
    Form DirsFirst() const { Form f = *this; f.form.dirsFirst = 1; return f; }
    Form HumanSizes() const { Form f = *this; f.form.humanSizes = 1; return f; }
    Form Report() const { Form f = *this; f.form.report = 1; return f; }
    Form Json() const { Form f = *this; f.form.json = 1; return f; }
    Form NulEnds() const { Form f = *this; f.form.nulEnds = 1; return f; }
    Form Exclude(const char* pattern) const
    {
        Form f = *this;
        f.form.exclude.push_back(pattern);
        return f;
    }
};

inline Form FormWith(void) { return Form{ListingForm()}; }

// g_listingForm set to `f`; FormWith() puts the GUI's back.
void ApplyForm(const Form& f);

// RunListingJob with the given options, no viewer; the recording host reset first.
int RunJob(const std::string& text, const std::string& output);

// The job's box for a listing written to `output` with `problems` problems, the first one's
// error line `firstLine`; a cut walk's adds that the listing ends early, and why (`cutShown`,
// "" where its last line says it).
std::string IncompleteMessage(const std::string& output, unsigned long problems,
                              const std::string& firstLine, int cut = 0,
                              const std::string& cutShown = std::string());

#endif
