/*
 * Holds window identities in one shared object, with a single mutex guarding every read and write.
 * Writers replace entries and readers take copies under the lock, and the rectangle callback runs
 * only after the lock is released.
 */
#include "common/ui_registry.h"

#include "platform/sync.h"

CUiRegistry &CUiRegistry::Instance()
{
    // Never deleted, so code running during static destruction at exit can still use it.
    static CUiRegistry *registry = new CUiRegistry;
    return *registry;
}

void CUiRegistry::SetMainWindow(UiWindowId id, RectReader rectOf)
{
    plat::MutexLock guard(m_lock);
    m_main = id;
    // Id 0 also drops the reader, and with it whatever the function object holds.
    m_mainRect = id ? std::move(rectOf) : RectReader();
}

UiWindowId CUiRegistry::MainWindow() const
{
    plat::MutexLock guard(m_lock);
    return m_main;
}

bool CUiRegistry::MainWindowRect(plat::ScreenRect &out) const
{
    RectReader reader;
    {
        plat::MutexLock guard(m_lock);
        if (!m_main)
            return false;
        reader = m_mainRect;
    }
    // Called outside the lock: the reader may ask the window layer, which
    // may show or register windows of its own.
    return reader && reader(out);
}

void CUiRegistry::SetWindow(Slot slot, UiWindowId id)
{
    plat::MutexLock guard(m_lock);
    if (slot >= 0 && slot < kSlotCount)
        m_windows[slot] = id;
}

UiWindowId CUiRegistry::Window(Slot slot) const
{
    plat::MutexLock guard(m_lock);
    return slot >= 0 && slot < kSlotCount ? m_windows[slot] : 0;
}

bool CUiRegistry::IsLeftInPlace(UiWindowId id) const
{
    plat::MutexLock guard(m_lock);
    // Empty slots hold 0, so without this test id 0 would match one of them.
    if (!id)
        return false;
    if (id == m_main)
        return true;
    for (UiWindowId w : m_windows)
        if (w == id)
            return true;
    return false;
}

void CUiRegistry::ClearForTest()
{
    plat::MutexLock guard(m_lock);
    m_main = 0;
    m_mainRect = RectReader();
    for (UiWindowId &w : m_windows)
        w = 0;
}
