/*
 * Carries a modal pop-up through its life over an owner window: created hidden, centred and given
 * its title strip, run in a message loop, then taken down. The functions keep no state of their
 * own and work on the handles, labels and button lists passed in. The owner is disabled at
 * creation, and RunModal or End enables it again.
 */
#include "interface/dialogs/dialog_frame.h"

#include "common/share_manager.h"
#include "interface/controls/image_button.h"
#include "platform/system.h"

#include <algorithm>

namespace dialog_frame {

HWND CreateDialogWindow(const char *cls, const char *title, HWND owner, HINSTANCE instance, int width, int height)
{
    EnableWindow(owner, FALSE);
    // Without WS_VISIBLE the window stays hidden until RunModal shows it, so Frame can move it
    // unseen.
    HWND hwnd = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_STATICEDGE, cls, title, WS_POPUP, 0, 0, width, height, owner,
                                nullptr, instance, nullptr);
    if (!hwnd)
        EnableWindow(owner, TRUE);
    return hwnd;
}

POINT CentreOn(const RECT &owner, int width, int height)
{
    // An owner from 100 to 900 and a width of 500 give 400 + 100 - 250 = 250. A dialog wider than
    // its owner can get a negative position.
    return POINT{(owner.right - owner.left) / 2 + owner.left - width / 2,
                 (owner.bottom - owner.top) / 2 + owner.top - height / 2};
}

int Frame(HWND hwnd, HWND owner, HINSTANCE instance, int width, int height, TextLabel *strip, TextLabel *name)
{
    RECT around{};
    GetWindowRect(owner, &around);
    const POINT at = CentreOn(around, width, height);
    MoveWindow(hwnd, at.x, at.y, width, height, TRUE);
    RECT own{};
    GetWindowRect(hwnd, &own);
    const int w = own.right - own.left;
    strip->Create(kTitleHeight, hwnd, instance, 0, 0, w, kTitleId, "", kTitleFontHeight, 0);
    name->Create(kNameHeight, hwnd, instance, kNameX, kNameY, kNameWidth, kTitleId, kName, kNameFontHeight, 0);
    return w;
}

void MakeCloseButton(ImageButton *button, HWND hwnd, HINSTANCE instance, int w, std::list<ImageButton *> *buttons)
{
    // In a window 600 wide the button starts at 575 and ends at 595.
    button->Create(hwnd, instance, kCloseId, w - kCloseFromRight, kCloseY, kCloseSize, kCloseSize, kCloseFontHeight,
                   0);
    button->LoadPicture(kClosePicture, kStripColour);
    buttons->push_back(button);
}

void RunModal(HWND hwnd, HWND owner)
{
    if (IsWindow(hwnd)) {
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
        MSG msg;
        for (;;) {
            // Answers 0 for a quit and -1 for an error, so a plain truth test would dispatch a
            // message that was never filled in.
            const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got == 0)
                break;
            if (got == -1) {
                plat::EndProcess(0);
                break; // only where a test hooks the end
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Also reached when the window does not exist, so the owner does not stay disabled.
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
}

void DestroyOutsideLoop(HWND hwnd)
{
    MSG msg;
    // A quit already waiting belongs to another loop and has to stay in the queue.
    const bool quitBefore = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
    DestroyWindow(hwnd);
    if (!quitBefore)
        PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

void End(HWND hwnd, HWND owner, bool ownerDisabled, std::unique_ptr<ImageButton> closeButton, TextLabel *strip,
         TextLabel *name)
{
    // After RunModal the window is usually gone already, hence the test of the handle.
    if (hwnd && IsWindow(hwnd))
        DestroyOutsideLoop(hwnd);
    if (ownerDisabled)
        EnableWindow(owner, TRUE);
    closeButton.reset();
    strip->Destroy();
    name->Destroy();
}

void RemoveFirst(std::list<ImageButton *> *buttons, ImageButton *button)
{
    // Takes out one entry at most and does not free the button.
    auto it = std::find(buttons->begin(), buttons->end(), button);
    if (it != buttons->end())
        buttons->erase(it);
}

void DrawListed(const std::list<ImageButton *> &buttons, const DRAWITEMSTRUCT *item)
{
    if (!item)
        return;
    for (ImageButton *button : buttons) {
        if (button && button->GetHwnd() == item->hwndItem)
            button->Draw(item);
    }
}

int32_t Pop(std::stack<int32_t> *values)
{
    // top() on an empty stack is undefined. The caller cannot tell this 0 from a pushed 0.
    if (values->empty()) {
        CShareManager::ReportAssert(__FILE_NAME__, "a value popped that was never pushed", __LINE__);
        return 0;
    }
    const int32_t value = values->top();
    values->pop();
    return value;
}

} // namespace dialog_frame
