/*
 * Keeps one process-wide, mutex-guarded list of text lines that the fakes append to and a test
 * drains, plus the formatters that turn handles, channel ids and records into the text of those
 * lines.
 */
#include "interface/fake_owners.h"

#include <cstdio>
#include <mutex>

namespace uitest {

namespace {
std::mutex g_lock;
std::vector<std::string> g_routes;
} // namespace

void Route(const std::string &line)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_routes.push_back(line);
}

std::vector<std::string> TakeRoutes()
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> out;
    // Swapping with an empty vector hands over the lines and clears the log under one lock, so no
    // line is lost or returned twice.
    out.swap(g_routes);
    return out;
}

std::string Ids(const std::vector<unsigned> &ids)
{
    std::string out;
    for (unsigned id : ids)
        out += (out.empty() ? "" : ",") + std::to_string(id);
    return out.empty() ? "-" : out;
}

std::string Spans(const record_list &records)
{
    std::string out;
    for (const record_list_item &r : records)
        out += (out.empty() ? "" : ",") + std::to_string(r.start) + "-" + std::to_string(r.end) + ":" +
               std::to_string(r.type);
    return out.empty() ? "-" : out;
}

std::string Hex(uintptr_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(v));
    return text;
}

} // namespace uitest
