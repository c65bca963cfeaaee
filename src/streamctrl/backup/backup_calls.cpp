#include "streamctrl/backup/backup_calls.h"

#include "common/critical_section.h"

#include <map>
#include <memory>

namespace {

// Where a port's write reports go.
struct write_target {
    media_write_callback fn;
    void *user;
};

struct write_targets {
    CCriticalSection lock;
    std::map<int, std::unique_ptr<write_target>> ports GUARDED_BY(lock);
};

write_targets &WriteTargets()
{
    static auto *targets = new write_targets;
    return *targets;
}

void ForwardWrite(int port, _media_frame_info *frame, int64_t *time, void *user, int status)
{
    auto *target = static_cast<write_target *>(user);
    media_write_report report{};
    if (frame)
        report = {frame->pData, frame->nDataLen, frame->nFrameNum, frame->bAudio};
    target->fn(port, frame ? &report : nullptr, time, target->user, status);
}

} // namespace

backup_call_table &BackupCalls()
{
    static backup_call_table table;
    return table;
}

media_play_call_table &MediaPlayCalls()
{
    static media_play_call_table table;
    return table;
}

bool MediaPlaySetWriteFileCBFun(int port, media_write_callback fn, void *user)
{
    write_targets &targets = WriteTargets();
    CAutoLock lock(&targets.lock);
    if (!fn) {
        if (!MEDIA_PLAY_SetWriteFileCBFun(port, nullptr, nullptr))
            return false;
        targets.ports.erase(port);
        return true;
    }
    auto target = std::make_unique<write_target>(write_target{fn, user});
    // The player waits for a report in flight to the callback it replaces,
    // so once it answers no report uses the record this one replaces.
    if (!MEDIA_PLAY_SetWriteFileCBFun(port, ForwardWrite, target.get()))
        return false;
    targets.ports[port] = std::move(target);
    return true;
}

bool MediaPlayDestroyPort(int port)
{
    // Destroying the port ends its data record's reports first.
    const bool destroyed = MEDIA_PLAY_DestroyPort(port);
    write_targets &targets = WriteTargets();
    CAutoLock lock(&targets.lock);
    targets.ports.erase(port);
    return destroyed;
}
