/*
 * Keeps one replaceable message box callback behind a lock and forwards calls to it.
 */
#include "platform/message_box.h"

#include "platform/sync.h"

#include <mutex>

namespace plat {

namespace {
plat::Mutex g_lock;
MessageBoxImpl &Impl()
{
    static MessageBoxImpl *impl = new MessageBoxImpl;
    return *impl;
}
} // namespace

void SetMessageBoxImpl(MessageBoxImpl impl)
{
    plat::MutexLock guard(g_lock);
    Impl() = std::move(impl);
}

int ShowMessageBox(const char *text, const char *caption, unsigned type, const ScreenRect *centreOn)
{
    // The copy is called after the lock is released, so an open box does not block a thread
    // installing another callback.
    MessageBoxImpl impl;
    {
        plat::MutexLock guard(g_lock);
        impl = Impl();
    }
    return impl ? impl(text, caption, type, centreOn) : 0;
}

} // namespace plat
