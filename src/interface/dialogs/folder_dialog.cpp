/*
 * Runs the shell's folder chooser and turns its answer into a path. ChooseFolder wraps one run,
 * with the start folder and a message box for an item that gives no path; ChooseFolderToOpen also
 * posts the path in a buffer of its own. Browse fills in m_path, and the shell calls
 * BrowseCallback during the run with the object's address from m_info.
 */
#include "interface/dialogs/folder_dialog.h"

#include "common/helper.h"
#include "interface/shell/ui_payload.h"

#include <cstring>

static_assert(CFolderDialog::kFlags == (BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE |
                                        BIF_BROWSEINCLUDEURLS | BIF_NOTRANSLATETARGETS),
              "the chooser's flags");
static_assert(sizeof(UIFolderPath::path) == MAX_PATH, "a chosen path fits the posted buffer");

CFolderDialog::CFolderDialog(const char *title, HWND owner) : m_title(title ? title : "")
{
    m_info.hwndOwner = owner;
    m_info.pidlRoot = nullptr;
    m_info.pszDisplayName = m_displayName;
    // Points into m_title, so the object must stay alive and in place for the run.
    m_info.lpszTitle = m_title.c_str();
    m_info.ulFlags = kFlags;
    m_info.lpfn = BrowseCallback;
    m_info.lParam = reinterpret_cast<LPARAM>(this);
    m_info.iImage = 0;
}

CFolderDialog::~CFolderDialog() = default;

bool CFolderDialog::SetStartFolder(const std::string &folder)
{
    // The terminator needs a byte too: 259 characters fit and 260 are refused.
    if (folder.size() >= sizeof m_startFolder)
        return false;
    std::memcpy(m_startFolder, folder.c_str(), folder.size() + 1);
    return true;
}

int CFolderDialog::Browse()
{
    LPITEMIDLIST list = SHBrowseForFolderA(&m_info);
    m_browseWindow = nullptr;
    if (!list)
        return kCancelled;
    const bool chosen = SHGetPathFromIDListA(list, m_path);
    // The item list is the shell's, whatever it named.
    IMalloc *shell = nullptr;
    if (SHGetMalloc(&shell) == S_OK && shell) {
        shell->Free(list);
        shell->Release();
    }
    return chosen ? kChosen : kNoPath;
}

int CFolderDialog::BrowseCallback(HWND hwnd, UINT message, LPARAM, LPARAM data)
{
    auto *self = reinterpret_cast<CFolderDialog *>(data);
    if (!self)
        return 0;
    self->m_browseWindow = hwnd;
    // The selection can be set only once the chooser's window is ready; an empty start folder
    // sends nothing.
    if (message == BFFM_INITIALIZED && self->m_startFolder[0])
        SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(self->m_startFolder));
    return 0;
}

int ChooseFolder(HWND owner, std::string *path, const std::string &start)
{
    const std::string title = Helper::Instance().GetText("IDCS_PLEASE_CHOOSE_FOLDER");
    CFolderDialog chooser(title.c_str(), owner);
    // A start folder that is too long is ignored and the chooser opens at its default.
    chooser.SetStartFolder(start);
    const int result = chooser.Browse();
    path->assign(result == CFolderDialog::kChosen ? chooser.GetPath() : "");
    if (result == CFolderDialog::kNoPath) {
        const std::string text = Helper::Instance().GetText("IDCS_FOLDER_PATH_TOO_LONG");
        Helper::CenterMessageBox(0, text.c_str(), "", MB_OK);
    }
    return result;
}

bool ChooseFolderToOpen(HWND owner, HWND target)
{
    std::string path;
    if (ChooseFolder(owner, &path) != CFolderDialog::kChosen)
        return false;
    UIFolderPathPtr buffer(NewUIPayload<UIFolderPath>());
    // At most 259 characters and the terminator, since the path came from a MAX_PATH buffer.
    std::memcpy(buffer->path, path.c_str(), path.size() + 1);
    return PostUIMessage(target, UIMSG_OPEN_FOLDER, std::move(buffer));
}
