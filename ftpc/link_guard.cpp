// Path tracking and unique facts that tell directories from links back up the tree.
#include "ftpc/link_guard.h"

#include <vector>

#include "ftpc/ftp_limits.h"

std::string LinkGuardNormalize(const std::string& absolute)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= absolute.size()) {
        size_t end = absolute.find('/', at);
        if (end == std::string::npos)
            end = absolute.size();
        std::string part = absolute.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

void LinkGuardAt(LinkGuard* g, const std::string& absolute)
{
    // Only Unix-style answers can be tracked; anything else leaves the guard off.
    g->where = !absolute.empty() && absolute[0] == '/' ? LinkGuardNormalize(absolute) : "";
}

void LinkGuardMoved(LinkGuard* g, const char* directory)
{
    std::string d = directory ? directory : "";
    if (d.empty())
        return;
    if (d[0] == '/')
        g->where = LinkGuardNormalize(d);
    else if (!g->where.empty())
        g->where = LinkGuardNormalize(g->where + "/" + d);
}

void LinkGuardSetHere(LinkGuard* g, const std::string& unique)
{
    if (!g->where.empty() && !unique.empty())
        g->uniqueOf[g->where] = unique;
}

int LinkGuardKnowsHere(const LinkGuard* g)
{
    return !g->where.empty() && g->uniqueOf.count(g->where) != 0;
}

std::set<std::string> LinkGuardAncestors(const LinkGuard* g)
{
    std::set<std::string> out;
    if (g->where.empty())
        return out;
    std::string path = g->where;
    for (;;) {
        auto it = g->uniqueOf.find(path);
        if (it != g->uniqueOf.end())
            out.insert(it->second);
        if (path == "/")
            break;
        size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return out;
}

int LinkGuardLoops(LinkGuard* g, const std::set<std::string>& ancestors, const char* name,
                   size_t nameLength, const char* unique, size_t uniqueLength)
{
    if (g->where.empty() || uniqueLength == 0)
        return 0;
    std::string u(unique, uniqueLength);
    if (ancestors.count(u))
        return 1;
    if (g->uniqueOf.size() >= kLinkGuardPathsMax)
        g->uniqueOf.clear();  // forgetting only weakens the guard
    std::string path = g->where == "/" ? "" : g->where;
    g->uniqueOf[path + "/" + std::string(name, nameLength)] = u;
    return 0;
}
