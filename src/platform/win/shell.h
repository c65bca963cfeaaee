// The folder chooser and the shell's allocator, with the names and numbers
// their callers use. Included by win32.h. UI thread only.
//
// SHBrowseForFolderA shows a modal folder dialog over the owner and answers
// an item list for the chosen folder, or null when the user cancels. The
// callback hears BFFM_INITIALIZED once the dialog is up, with a window that
// takes BFFM_SETSELECTIONA (wParam TRUE, lParam the path) to move the
// dialog to a folder. SHGetPathFromIDListA copies the path into a buffer
// of MAX_PATH bytes and fails, writing nothing, when it does not fit; the
// item list is freed through SHGetMalloc's allocator.
#pragma once

#include <cstddef>

typedef int32_t HRESULT;
enum : HRESULT { S_OK = 0, E_FAIL = HRESULT(0x80004005), E_INVALIDARG = HRESULT(0x80070057) };
enum : UINT { MAX_PATH = 260 };

struct ITEMIDLIST;
typedef ITEMIDLIST *LPITEMIDLIST;
typedef const ITEMIDLIST *LPCITEMIDLIST;

typedef int (*BFFCALLBACK)(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

enum : UINT {
    BIF_RETURNONLYFSDIRS = 0x0001,
    BIF_EDITBOX = 0x0010,
    BIF_NEWDIALOGSTYLE = 0x0040,
    BIF_BROWSEINCLUDEURLS = 0x0080,
    BIF_NOTRANSLATETARGETS = 0x0400,
};
enum : UINT { BFFM_INITIALIZED = 1, BFFM_SELCHANGED = 2, BFFM_SETSELECTIONA = WM_USER + 102 };

struct BROWSEINFOA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName; // MAX_PATH bytes: the chosen folder's name
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};

// The shell's allocator: a process-wide object whose Release does nothing.
struct IMalloc {
    virtual HRESULT QueryInterface(const void *iid, void **out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual void *Alloc(size_t size) = 0;
    virtual void *Realloc(void *block, size_t size) = 0;
    virtual void Free(void *block) = 0;
    virtual size_t GetSize(void *block) = 0;
    virtual int DidAlloc(void *block) = 0;
    virtual void HeapMinimize() = 0;

protected:
    ~IMalloc() = default;
};

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA *info);
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);
HRESULT SHGetMalloc(IMalloc **malloc);
