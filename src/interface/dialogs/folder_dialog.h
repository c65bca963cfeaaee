// The folder chooser of the dialogs and panels that let the user pick a
// folder (a backup folder to open, a folder to save snapshots or exports
// in), and the one way they run it.
#pragma once

#include "platform/win/win32.h"

#include <string>

class CFolderDialog {
public:
    // BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE |
    // BIF_BROWSEINCLUDEURLS | BIF_NOTRANSLATETARGETS
    static constexpr UINT kFlags = 1233;

    // What Browse answers.
    enum Result { kCancelled = -1, kChosen = 1, kNoPath = 2 };

    CFolderDialog(const char *title, HWND owner);
    virtual ~CFolderDialog();
    CFolderDialog(const CFolderDialog &) = delete;
    CFolderDialog &operator=(const CFolderDialog &) = delete;

    // The folder the chooser opens at; empty (the default) leaves it where
    // the chooser starts. A path longer than the buffer is not taken.
    bool SetStartFolder(const std::string &folder);

    // Runs the chooser modally over the owner. kChosen with the folder's
    // path in GetPath(); kNoPath when the chosen item has no file-system
    // path that fits the 260-byte buffer; kCancelled when the user
    // cancelled. Only kChosen changes GetPath().
    int Browse();
    const char *GetPath() const { return m_path; }

private:
    static int BrowseCallback(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

    BROWSEINFOA m_info{};
    char m_path[MAX_PATH] = {};
    char m_startFolder[MAX_PATH] = {};
    char m_displayName[MAX_PATH] = {};
    // The chooser's window while the callback runs.
    HWND m_browseWindow = nullptr;
    std::string m_title;
};

// Asks the user for a folder over owner with the chooser titled with the
// text of IDCS_PLEASE_CHOOSE_FOLDER, opened at start (a dialog's shown
// folder) when one is given. Answers Browse's result and, on kChosen, the
// path in *path (else *path is emptied). A folder whose path does not fit
// the program's buffers is refused with a message box.
int ChooseFolder(HWND owner, std::string *path, const std::string &start = std::string());

// The same, then posts the chosen folder to target as UIMSG_OPEN_FOLDER (a
// zero-filled 260-byte path). True when a folder was posted.
bool ChooseFolderToOpen(HWND owner, HWND target);
