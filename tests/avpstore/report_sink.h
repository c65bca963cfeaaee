// Collects the reports of the shared services hub while it lives.
#pragma once

#include "common/share_manager.h"

#include <mutex>
#include <string>
#include <vector>

namespace avptest {

// Collects the hub's reports while it lives.
class ReportSink : public CShareLogSink {
public:
    ReportSink() { CShareManager::Instance().AddLogSink(this); }
    ~ReportSink() override { CShareManager::Instance().RemoveLogSink(this); }
    void OnAssert(const char *, const char *, const char *file, int line) override
    {
        Add("A " + std::string(file) + ":" + std::to_string(line));
    }
    void OnMessage(const char *text, const char *, const char *, int) override { Add("M " + std::string(text)); }
    void OnError(const char *text, const char *, const char *, int) override { Add("E " + std::string(text)); }
    // Reports whose text begins with prefix.
    size_t Count(const std::string &prefix)
    {
        std::lock_guard<std::mutex> g(m_lock);
        size_t n = 0;
        for (const std::string &l : m_lines)
            n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    // Reports whose text holds part anywhere.
    size_t CountHolding(const std::string &part)
    {
        std::lock_guard<std::mutex> g(m_lock);
        size_t n = 0;
        for (const std::string &l : m_lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    // Whether a report's text holds every one of the parts.
    bool Holds(const std::vector<std::string> &parts)
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const std::string &l : m_lines) {
            bool all = true;
            for (const std::string &p : parts)
                all = all && l.find(p) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::string all;
        for (const std::string &l : m_lines)
            all += l + "\n";
        return all;
    }

private:
    void Add(const std::string &line)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_lines.push_back(line);
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace avptest
