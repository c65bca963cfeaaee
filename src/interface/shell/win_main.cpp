/*
 * Brings the player up and runs it until the message loop ends. The player SDK and the picture
 * library start first, then come the window classes, the main window and the frame with its
 * contents; the services and the paths of the command line follow once the window is shown. The
 * frame is published through SetMainFrame before its Create, since window procedures look it up
 * there. A failure to register the classes or to make the main window returns before any service
 * is started.
 */
#include "interface/shell/win_main.h"

#include "common/helper.h"
#include "interface/controls/image_button.h"
#include "interface/windows/main_frame.h"
#include "interface/shell/program_services.h"
#include "interface/shell/start_paths.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/window_classes.h"
#include "media_play.h"
#include "platform/win/gdiplus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

POINT MainWindowPlace(int screenWidth, int screenHeight)
{
    // A 1920 x 1080 screen gives (448, 156); an 800 x 600 one gives (-112, -84).
    return POINT{(screenWidth - kMainWindowWidth) / 2, (screenHeight - kMainWindowHeight) / 2};
}

bool ExitWhenShown()
{
    const char *v = std::getenv("KIVO_EXIT_WHEN_SHOWN");
    // Exactly "1" counts; an unset variable, "0" or "true" leaves the program running.
    return v && std::strcmp(v, "1") == 0;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    ProgramServices &services = GetProgramServices();
    MEDIA_PLAY_Initial();

    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartupInput startup;
    Gdiplus::GdiplusStartup(&gdiplusToken, &startup, nullptr);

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
    SetMainWindow(main);

    // Recorded before any other window of the toolkit exists: its
    // procedures read the panels through it.
    std::unique_ptr<MainFrame> frame = services.NewMainFrame();
    SetMainFrame(frame.get());
    if (frame) {
        // Create reads the window's size and makes its children in it, so the handle and the
        // instance must be set first.
        frame->SetHwnd(main);
        frame->SetInstance(instance);
        frame->Create();
        frame->slot_stopPlay(false);
    }

    ShowWindow(main, SW_SHOWNORMAL);
    UpdateWindow(main);

    services.InitConfigProperty();
    services.CreateServiceSingletons();
    services.StartServices();
    // Buttons without their pictures show their captions alone: said once.
    ImageButton::TellMissingPictures();
    // The paths of the command line, each through its road.
    OpenStartPaths(main, GetStartPaths());
    if (ExitWhenShown() && frame) {
        std::fprintf(stderr, "kivoplayer: the main window is %s; closing (KIVO_EXIT_WHEN_SHOWN)\n",
                     IsWindowVisible(main) ? "shown" : "NOT shown");
        frame->Close();
    }

    // The process normally ends in WM_DESTROY of the main window.
    MSG msg;
    // GetMessageA answers 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    // Unpublished before it is destroyed, so a message handled meanwhile finds no frame. GDI+
    // shuts down last, as its objects must be gone by then.
    SetMainFrame(nullptr);
    frame.reset();
    Gdiplus::GdiplusShutdown(gdiplusToken);
    return 0;
}
