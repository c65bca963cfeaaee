#include "interface/shell/err_log_stream.h"

#include "common/share_manager.h"
#include "platform/paths.h"
#include "platform/sync.h"

#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

struct Trace {
    plat::Mutex lock;
    std::ofstream file; // guarded by lock
    std::string path;   // of the open file; guarded by lock
};

// Never destroyed: lines may come from threads while the process ends.
Trace &TraceState()
{
    static Trace *trace = new Trace;
    return *trace;
}

// The hub calls it with its log lock held: it takes only the trace file's
// lock, a leaf.
class HubReportSink : public CShareLogSink {
public:
    void OnAssert(const char *text, const char *localTime, const char *file, int line) override
    {
        ErrLogStream::WriteLine(std::string(localTime) + " " + text + " " + file + ":" + std::to_string(line));
    }
    void OnMessage(const char *text, const char *localTime, const char *, int) override
    {
        ErrLogStream::WriteLine(std::string(localTime) + " " + text);
    }
    void OnError(const char *text, const char *localTime, const char *, int) override
    {
        ErrLogStream::WriteLine(std::string(localTime) + " ERROR " + text);
    }
};

} // namespace

void ErrLogStream::TakeHubReports()
{
    // Never removed or destroyed: reports may come from threads while the
    // process ends.
    static HubReportSink *sink = [] {
        auto *s = new HubReportSink;
        CShareManager::Instance().AddLogSink(s);
        return s;
    }();
    (void)sink;
}

bool ErrLogStream::Open(const std::string &path)
{
    Trace &t = TraceState();
    plat::MutexLock guard(t.lock);
    if (t.file.is_open())
        t.file.close();
    t.file.clear();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    t.file.open(path, std::ios::out | std::ios::trunc);
    t.path = t.file.is_open() ? path : std::string();
    return t.file.is_open();
}

bool ErrLogStream::OpenDefault()
{
    return Open(plat::TraceFilePath());
}

bool ErrLogStream::IsOpen()
{
    Trace &t = TraceState();
    plat::MutexLock guard(t.lock);
    return t.file.is_open();
}

std::string ErrLogStream::Path()
{
    Trace &t = TraceState();
    plat::MutexLock guard(t.lock);
    return t.path;
}

void ErrLogStream::WriteLine(const std::string &text)
{
    Trace &t = TraceState();
    plat::MutexLock guard(t.lock);
    if (t.file.is_open())
        t.file << text << std::endl;
}
