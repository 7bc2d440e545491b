// The current path with each directory's unique fact and its subdirectories' facts.
#include "ftpc/link_guard.h"

#include <string.h>

#include <algorithm>

#include "ftpc/ftp_limits.h"

// The components of a path; ".." takes the last one away, "." and empty ones are skipped.
static std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return parts;
}

std::string LinkGuardNormalize(const std::string& absolute)
{
    std::string out;
    for (const std::string& p : Components(absolute))
        out += "/" + p;
    return out.empty() ? "/" : out;
}

static size_t LevelBytes(const LinkGuardLevel& level)
{
    return level.children.size() + level.childAt.size() * sizeof(uint32_t);
}

static void DropChildren(LinkGuard* g, LinkGuardLevel* level)
{
    g->childBytes -= LevelBytes(*level);
    std::string().swap(level->children);
    std::vector<uint32_t>().swap(level->childAt);
    level->complete = 0;
}

void LinkGuardForget(LinkGuard* g)
{
    g->known = 0;
    g->levels.clear();
    g->childBytes = 0;
}

// The path of levels[0..count).
static std::string PathOf(const LinkGuard* g, size_t count)
{
    std::string out;
    for (size_t i = 1; i < count; i++)
        out += "/" + g->levels[i].name;
    return out.empty() ? "/" : out;
}

// The unique fact a level's listing gave its subdirectory `name`: 1 found, 0 not in it.
static int ChildUnique(const LinkGuardLevel& parent, const std::string& name, std::string* unique)
{
    const char* base = parent.children.data();
    auto it = std::lower_bound(parent.childAt.begin(), parent.childAt.end(), name,
                               [base](uint32_t at, const std::string& n) {
                                   return strcmp(base + at, n.c_str()) < 0;
                               });
    if (it == parent.childAt.end() || strcmp(base + *it, name.c_str()) != 0)
        return 0;
    const char* u = base + *it + name.size() + 1;
    unique->assign(u);
    return 1;
}

// The session is now in the directory of these components: the levels they share with the old
// path stay, with what is known of them; a new subdirectory of the last one that stays takes its
// fact from that one's listing.
static void MoveTo(LinkGuard* g, const std::vector<std::string>& parts)
{
    if (!g->known) {
        LinkGuardForget(g);
        g->levels.emplace_back();
        g->levels[0].looked = 0;
        g->levels[0].complete = 0;
        g->known = 1;
    }
    size_t keep = 1;
    while (keep < g->levels.size() && keep - 1 < parts.size() && g->levels[keep].name == parts[keep - 1])
        keep++;
    while (g->levels.size() > keep) {
        DropChildren(g, &g->levels.back());
        g->levels.pop_back();
    }
    for (size_t i = keep - 1; i < parts.size(); i++) {
        LinkGuardLevel level;
        level.name = parts[i];
        level.looked = 0;
        level.complete = 0;
        const LinkGuardLevel& parent = g->levels.back();
        if (i == keep - 1 && parent.complete)
            level.looked = 1;  // a listing that held every subdirectory: known, or never to be
        if (i == keep - 1 && ChildUnique(parent, level.name, &level.unique))
            level.looked = 1;
        g->levels.push_back(level);
    }
}

void LinkGuardAt(LinkGuard* g, const std::string& absolute)
{
    // Only Unix-style answers can be tracked; anything else leaves the guard off.
    if (absolute.empty() || absolute[0] != '/') {
        LinkGuardForget(g);
        return;
    }
    MoveTo(g, Components(absolute));
}

void LinkGuardMoved(LinkGuard* g, const char* directory)
{
    std::string d = directory ? directory : "";
    if (d.empty())
        return;
    if (d[0] == '/') {
        MoveTo(g, Components(d));
        return;
    }
    // Climbing or a home directory: what the server makes of it after a link is its own.
    int climbs = 0;
    for (size_t at = 0; at <= d.size();) {
        size_t end = d.find('/', at);
        if (end == std::string::npos)
            end = d.size();
        climbs |= d.compare(at, end - at, "..") == 0;
        at = end + 1;
    }
    if (!g->known || d[0] == '~' || climbs) {
        LinkGuardForget(g);
        return;
    }
    std::vector<std::string> added = Components(d);
    std::vector<std::string> parts;
    for (size_t i = 1; i < g->levels.size(); i++)
        parts.push_back(g->levels[i].name);
    parts.insert(parts.end(), added.begin(), added.end());
    MoveTo(g, parts);
}

std::string LinkGuardWhere(const LinkGuard* g)
{
    return g->known ? PathOf(g, g->levels.size()) : std::string();
}

int LinkGuardNextUnknown(LinkGuard* g, std::string* path)
{
    if (!g->known)
        return 0;
    for (size_t i = 0; i < g->levels.size(); i++) {
        LinkGuardLevel& level = g->levels[i];
        if (level.looked)
            continue;
        std::string p = PathOf(g, i + 1);
        auto it = g->learnt.find(p);
        if (it != g->learnt.end()) {
            level.unique = it->second;
            level.looked = 1;
            continue;
        }
        *path = p;
        return 1;
    }
    return 0;
}

void LinkGuardLearnt(LinkGuard* g, const std::string& path, const std::string& unique)
{
    if (g->learnt.size() >= kLinkGuardLearntMax)
        g->learnt.clear();  // forgetting costs only round trips
    g->learnt[path] = unique;
    if (!g->known)
        return;
    for (size_t i = 0; i < g->levels.size(); i++)
        if (!g->levels[i].looked && PathOf(g, i + 1) == path) {
            g->levels[i].unique = unique;
            g->levels[i].looked = 1;
        }
}

void LinkGuardSetHere(LinkGuard* g, const std::string& unique)
{
    if (!g->known || unique.empty() || g->levels.back().looked)
        return;
    g->levels.back().unique = unique;
    g->levels.back().looked = 1;
}

void LinkGuardBeginListing(LinkGuard* g)
{
    g->ancestors.clear();
    if (!g->known)
        return;
    DropChildren(g, &g->levels.back());
    for (const LinkGuardLevel& level : g->levels)
        if (!level.unique.empty())
            g->ancestors.push_back(level.unique);
    std::sort(g->ancestors.begin(), g->ancestors.end());
}

void LinkGuardReserve(LinkGuard* g, size_t count, size_t textBytes)
{
    if (!g->known || g->childBytes + textBytes + count * (2 + sizeof(uint32_t)) > kLinkGuardBytesMax)
        return;
    LinkGuardLevel& here = g->levels.back();
    here.children.reserve(textBytes + 2 * count);
    here.childAt.reserve(count);
}

int LinkGuardEntry(LinkGuard* g, const char* name, size_t nameLength, const char* unique,
                   size_t uniqueLength)
{
    // No fact, or one that cannot be kept as text: the server's word stands.
    if (!g->known || uniqueLength == 0 || memchr(unique, 0, uniqueLength))
        return 0;
    std::string u(unique, uniqueLength);
    if (std::binary_search(g->ancestors.begin(), g->ancestors.end(), u))
        return 1;
    LinkGuardLevel& here = g->levels.back();
    size_t cost = nameLength + uniqueLength + 2 + sizeof(uint32_t);
    if (g->childBytes + cost > kLinkGuardBytesMax || here.children.size() + cost > UINT32_MAX) {
        here.complete = -1;  // left out: that subdirectory's fact is asked when it is entered
        return 0;
    }
    here.childAt.push_back((uint32_t)here.children.size());
    here.children.append(name, nameLength);
    here.children += '\0';
    here.children.append(unique, uniqueLength);
    here.children += '\0';
    g->childBytes += cost;
    return 0;
}

void LinkGuardEndListing(LinkGuard* g, int complete)
{
    g->ancestors.clear();
    if (!g->known)
        return;
    LinkGuardLevel& here = g->levels.back();
    const char* base = here.children.data();
    std::sort(here.childAt.begin(), here.childAt.end(),
              [base](uint32_t a, uint32_t b) { return strcmp(base + a, base + b) < 0; });
    here.complete = complete && here.complete == 0;
}
