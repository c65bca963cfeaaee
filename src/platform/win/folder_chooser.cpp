// The folder chooser: SHBrowseForFolderA over Qt's own (not the desktop's)
// directory dialog, modal to its owner. The item list it answers is the
// chosen path in a block of the shell allocator.
#include "platform/paths.h"
#include "platform/win/layer.h"
#include "platform/win/window_table.h"
#include "platform/win/window_widget.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <string>

// MAX_PATH counts the terminating zero, kMaxPathLength does not.
static_assert(MAX_PATH == plat::kMaxPathLength + 1, "one rule for every path buffer");

namespace plat::win {

namespace {

// An item list: a marker, then the path with its terminating zero.
constexpr char kListMark[8] = {'K', 'I', 'V', 'O', 'P', 'A', 'T', 'H'};

// For "/tmp" the block takes 8 bytes of marker, 4 of path and 1 for the zero, 13 in all. It comes
// from malloc so that ShellMalloc::Free can release it; null means no memory.
LPITEMIDLIST NewList(const std::string &path)
{
    char *block = static_cast<char *>(std::malloc(sizeof kListMark + path.size() + 1));
    if (!block)
        return nullptr;
    std::memcpy(block, kListMark, sizeof kListMark);
    std::memcpy(block + sizeof kListMark, path.c_str(), path.size() + 1);
    return reinterpret_cast<LPITEMIDLIST>(block);
}

// The answer points into the list and lives no longer than it. A null list or one without the
// marker gives null.
const char *PathOf(LPCITEMIDLIST list)
{
    const char *block = reinterpret_cast<const char *>(list);
    if (!block || std::memcmp(block, kListMark, sizeof kListMark) != 0)
        return nullptr;
    return block + sizeof kListMark;
}

// The window the callback gets: it moves the open dialog to a folder.
QPointer<QFileDialog> g_dialog;

LRESULT BrowseWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == BFFM_SETSELECTIONA) {
        // A nonzero wParam says that lParam is a path string; the other form, an item list, is
        // ignored. Once the dialog is closed g_dialog is null and the message does nothing.
        if (g_dialog && wParam && lParam)
            g_dialog->setDirectory(QString::fromUtf8(reinterpret_cast<const char *>(lParam)));
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Makes an empty popup that is never shown and only receives the callback's messages. The class is
// registered once, and a failure is remembered, so later calls give null too.
HWND CreateBrowseWindow(HWND owner)
{
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = BrowseWindowProc;
        wc.lpszClassName = "#FolderChooser";
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered)
        return nullptr;
    return CreateWindowExA(0, "#FolderChooser", "", WS_POPUP, 0, 0, 0, 0, owner, nullptr, nullptr, nullptr);
}

// Writes the last part of the path, "music" for "/home/music", cut to MAX_PATH - 1 bytes plus the
// zero; out must hold MAX_PATH bytes.
void CopyName(const QString &path, char *out)
{
    if (!out)
        return;
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    const size_t n = std::min<size_t>(size_t(name.size()), MAX_PATH - 1);
    std::memcpy(out, name.constData(), n);
    out[n] = '\0';
}

// One object serves the whole process and is never destroyed, so the reference counts are constant
// and Release frees nothing.
class ShellMalloc final : public IMalloc {
public:
    HRESULT QueryInterface(const void *, void **out) override
    {
        if (out)
            *out = this;
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void *Alloc(size_t size) override { return std::malloc(size); }
    void *Realloc(void *block, size_t size) override { return std::realloc(block, size); }
    void Free(void *block) override { std::free(block); }
    // malloc offers no portable way to ask for a block's size, so the answer is the largest
    // size_t, as -1 below says that ownership is unknown.
    size_t GetSize(void *) override { return size_t(-1); }
    int DidAlloc(void *) override { return -1; }
    void HeapMinimize() override {}
};

} // namespace

} // namespace plat::win

using namespace plat::win;

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA *info)
{
    if (!info || !RequireUiThread(__func__))
        return nullptr;
    WindowPtr owner = info->hwndOwner ? RequireWindow(info->hwndOwner, __func__) : nullptr;
    // An owner that was named but not found ends the call instead of opening a dialog without one.
    if (info->hwndOwner && !owner)
        return nullptr;
    QFileDialog dialog(owner && owner->widget ? owner->widget->window() : nullptr,
                       QString::fromUtf8(info->lpszTitle ? info->lpszTitle : ""));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setDirectory(QDir::currentPath());
    g_dialog = &dialog;

    const HWND browse = CreateBrowseWindow(info->hwndOwner);
    if (info->lpfn) {
        // Once the dialog's loop runs, as the callback expects.
        BFFCALLBACK callback = info->lpfn;
        const LPARAM data = info->lParam;
        // With the dialog as its context the timer is dropped if the dialog dies first; otherwise
        // it fires inside exec(), when the browse window can already move the dialog.
        QTimer::singleShot(0, &dialog, [callback, browse, data] { callback(browse, BFFM_INITIALIZED, 0, data); });
    }
    int result = QDialog::Rejected;
    {
        ForeignLoopScope loop;
        result = dialog.exec();
    }
    // Cleared before the browse window is destroyed, so a late message cannot reach the dialog.
    g_dialog = nullptr;
    // The window may never have been created, or may have been destroyed while the loop ran.
    if (IsWindow(browse))
        DestroyWindow(browse);
    const QStringList chosen = dialog.selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty())
        return nullptr;
    const QString path = QDir::cleanPath(chosen.first());
    CopyName(path, info->pszDisplayName);
    // The list belongs to the caller, who frees it through the allocator from SHGetMalloc. The
    // display name is written only when a folder was accepted.
    return NewList(path.toStdString());
}

// On failure path is left untouched; on success the copy includes the terminating zero.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path)
{
    const char *chosen = PathOf(list);
    if (!chosen || !path)
        return FALSE;
    if (!plat::FitsPathBuffer(chosen))
        return FALSE; // never a cut path
    const size_t n = std::strlen(chosen);
    std::memcpy(path, chosen, n + 1);
    return TRUE;
}

HRESULT SHGetMalloc(IMalloc **malloc)
{
    if (!malloc)
        return E_INVALIDARG;
    static ShellMalloc *shell = new ShellMalloc;
    *malloc = shell;
    return S_OK;
}
