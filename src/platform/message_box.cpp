#include "platform/message_box.h"

#include <mutex>

namespace plat {

namespace {
std::mutex g_lock;
MessageBoxImpl &Impl()
{
    static MessageBoxImpl *impl = new MessageBoxImpl;
    return *impl;
}
} // namespace

void SetMessageBoxImpl(MessageBoxImpl impl)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Impl() = std::move(impl);
}

int ShowMessageBox(const char *text, const char *caption, unsigned type, const ScreenRect *centreOn)
{
    MessageBoxImpl impl;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        impl = Impl();
    }
    return impl ? impl(text, caption, type, centreOn) : 0;
}

} // namespace plat
