#include "interface/shell/err_log_stream.h"

#include "platform/paths.h"

#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

struct Trace {
    std::mutex lock;
    std::ofstream file; // guarded by lock
};

// Never destroyed: lines may come from threads while the process ends.
Trace &TraceState()
{
    static Trace *trace = new Trace;
    return *trace;
}

} // namespace

bool ErrLogStream::Open(const std::string &path)
{
    Trace &t = TraceState();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.file.is_open())
        t.file.close();
    t.file.clear();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    t.file.open(path, std::ios::out | std::ios::trunc);
    return t.file.is_open();
}

bool ErrLogStream::OpenDefault()
{
    return Open(plat::TraceFilePath());
}

bool ErrLogStream::IsOpen()
{
    Trace &t = TraceState();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.file.is_open();
}

void ErrLogStream::WriteLine(const std::string &text)
{
    Trace &t = TraceState();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.file.is_open())
        t.file << text << std::endl;
}
