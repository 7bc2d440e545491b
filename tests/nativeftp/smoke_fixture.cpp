// The native adapter's smoke-test helpers over listing/remote.h.
#include "tests/nativeftp/smoke_fixture.h"

#include <gtest/gtest.h>
#include <string.h>

// Builds the smoke server's login and turns one RemoteList run into a Listing that tests can
// compare. ListAll passes its Listing as the sink's context, so TakeEntry and TakeProblem fill it
// through that pointer. A broken rule is reported as a non-fatal expectation, and both callbacks
// return 1 either way.
RemoteLogin SmokeLogin(const std::string& host, unsigned port, int passive,
                       const std::string& password) {
    RemoteLogin login;
    login.host = host;
    login.port = port;
    login.user = "user";
    login.password = password;
    login.passive = passive;
    return login;
}

static int TakeEntry(void* context, const RemoteEntry* e) {
    Listing* l = (Listing*)context;
    std::string name(e->name, e->nameLength);
    EXPECT_FALSE(name.empty() || name == "." || name == "..") << name;
    // The explicit length 2 puts the NUL into the search set; built from the literal alone, the
    // string would end after the slash.
    EXPECT_EQ(name.find_first_of(std::string("/\0", 2)), std::string::npos) << name;
    EXPECT_TRUE(e->type == kRemoteFile || e->type == kRemoteDirectory || e->type == kRemoteLink);
    EXPECT_NE(e->target, nullptr) << name;
    std::string target = e->target ? std::string(e->target, e->targetLength) : "";
    if (e->type != kRemoteLink) {
        EXPECT_EQ(target, "") << name;
    }
    // Holds in both directions: no precision means time 0, and time 0 means no precision.
    EXPECT_EQ(e->timePrecision == kRemoteTimeNone, e->time == 0) << name;
    Found f = {e->type, target, e->sizeKnown, e->size, e->time, e->timePrecision, e->timeUtc};
    // emplace keeps the first entry of a repeated name, so a duplicate fails here instead of
    // replacing it.
    EXPECT_TRUE(l->entries.emplace(name, f).second) << "twice: " << name;
    return 1;
}

static int TakeProblem(void* context, const RemoteProblem* p) {
    Listing* l = (Listing*)context;
    std::string text(p->text, p->length);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_NE(p->bits, 0u) << text;
    l->problems.push_back({p->bits, text});
    return 1;
}

Listing ListAll(RemoteConnection* c, const char* search) {
    Listing l;
    RemoteSink sink = {&l, TakeEntry, TakeProblem};
    l.ok = RemoteList(c, search, &sink, &l.failure);
    if (l.ok) {
        EXPECT_EQ(l.failure.kind, kRemoteOk);
    } else {
        EXPECT_NE(l.failure.kind, kRemoteOk);
    }
    return l;
}

std::string Pwd(RemoteConnection* c) {
    std::string path;
    RemoteFailure failure;
    if (!RemoteCurrentDirectory(c, &path, &failure))
        return "<failed " + std::to_string(failure.kind) + ": " + failure.words + ">";
    return path;
}
