// What the benchmarks that draw into windows share: a plain top-level
// window and a main on Qt's offscreen platform.
#pragma once

#include "platform/win/win32.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace benchwin {

inline LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

// A visible popup window of the size, of a class registered once.
inline HWND Window(int width, int height)
{
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = "KivoBench";
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExA(0, "KivoBench", "bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}

// Runs the benchmarks with a QApplication on the offscreen platform.
inline int Main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchwin
