/*
 * Starts the player with its main window alone: the SDK and the picture library, the window
 * classes, the window, then the message loop. The window is given to CUiRegistry together with a
 * function that reads its rectangle, so whoever asks learns where the window is at that moment and
 * not where it was created.
 */
#include "interface/win_main.h"

#include "common/helper.h"
#include "common/ui_registry.h"
#include "interface/window_classes.h"
#include "media_play.h"
#include "platform/win/gdiplus.h"

namespace {

// The main window's rectangle for the message boxes centred on it.
bool MainWindowRect(HWND hwnd, plat::ScreenRect &out)
{
    // When the window is gone this answers false and leaves out as it was.
    RECT r{};
    if (!GetWindowRect(hwnd, &r))
        return false;
    out = plat::ScreenRect{r.left, r.top, r.right, r.bottom};
    return true;
}

} // namespace

POINT MainWindowPlace(int screenWidth, int screenHeight)
{
    return POINT{(screenWidth - kMainWindowWidth) / 2, (screenHeight - kMainWindowHeight) / 2};
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    MEDIA_PLAY_Initial();

    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartupInput startup;
    Gdiplus::GdiplusStartup(&gdiplusToken, &startup, nullptr);

    // CreateWindowExA below needs the class "KIVO", so a failed registration ends the program
    // here.
    if (RegisterWindowClasses(instance) != 0)
        return 0;

    const POINT at = MainWindowPlace(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    HWND main = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_STATICEDGE, "KIVO", "KIVOPlayer", WS_POPUP, at.x, at.y,
                                kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, nullptr);
    if (!main) {
        Helper::CenterMessageBox(0, "Window Create Failed", "Error", MB_ICONINFORMATION);
        return 0;
    }
    SendMessageA(main, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadIconA(instance, MAKEINTRESOURCEA(kProgramIconId))));
    // The lambda holds a copy of the handle and reads the rectangle anew on each call.
    CUiRegistry::Instance().SetMainWindow(reinterpret_cast<UiWindowId>(main),
                                          [main](plat::ScreenRect &out) { return MainWindowRect(main, out); });

    ShowWindow(main, SW_SHOWNORMAL);
    UpdateWindow(main);

    MSG msg;
    // Both WM_QUIT (0) and an error (-1) end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    Gdiplus::GdiplusShutdown(gdiplusToken);
    return 0;
}
