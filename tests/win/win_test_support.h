// Shared pieces of the window-layer tests: a window whose procedure logs
// every message and lets a test answer some, and loops that wait on a
// condition with a generous limit.
#pragma once

#include "platform/win/layer.h"
#include "platform/win/win32.h"

#include <QImage>
#include <QRect>
#include <QTimer>

#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Rectangles in failure messages.
inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

namespace wintest {

struct Logged {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Pass the object as the creation parameter; the procedure finds it again
// through the window's user data.
class TestWindow {
public:
    typedef std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> Handler;

    std::vector<Logged> log;
    Handler onMessage;

    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The logged messages that are among `wanted`, in order.
    std::vector<Logged> Only(std::initializer_list<UINT> wanted) const;
    int Count(UINT message) const;
};

// Registered once per process: "KivoTest" (no double clicks, background
// RGB(0x5A, 0x5A, 0x5A)) and "KivoTestDbl" (CS_DBLCLKS).
extern const char *const kClass;
extern const char *const kDblClass;
void RegisterTestClasses();

HWND Make(TestWindow &tw, DWORD style, int x, int y, int width, int height, HWND parent = nullptr, int id = 0,
          const char *cls = kClass, DWORD exStyle = 0);

// Every test of the program runs with a sink on the assertion hub that
// fails the test at any report, unless an ExpectReports is alive: then the
// reports are collected for the test to look at.
class ExpectReports {
public:
    ExpectReports();
    ~ExpectReports();
    ExpectReports(const ExpectReports &) = delete;
    ExpectReports &operator=(const ExpectReports &) = delete;

    std::vector<std::string> Texts();
    // Where each report came from, "source:line", in order.
    std::vector<std::string> Places();
    // A report whose text begins with the call's name.
    bool Named(const std::string &call);

    void Add(const char *text, const char *file = "", int line = 0);

private:
    std::vector<std::string> m_texts;
    std::vector<std::string> m_places;
};

// What a window shows now, children included, as 32-bit colour.
QImage GrabWindow(HWND hwnd);
// A pixel of an image as a colour reference.
COLORREF PixelAt(const QImage &img, int x, int y);

// Acts once on what a Qt loop of its own shows (a menu, a dialog), as soon
// as find() answers it visible; when limitMs pass first, fails the test and
// closes it, so that the loop ends.
class WhenShown {
public:
    WhenShown(std::function<QWidget *()> find, std::function<void(QWidget *)> act, int limitMs = 10000);

private:
    std::function<QWidget *()> m_find;
    std::function<void(QWidget *)> m_act;
    QTimer m_poll, m_limit;
};

// Suppression texts for the sanitizers (see sanitizer_suppressions.cpp).
const char *LeakSuppressions();
const char *RaceSuppressions();

// Writes the suppression files into dir and answers the environment that
// points the sanitizers of another program (a demo) at them.
std::string SanitizerEnvironment(const std::string &dir);

// Runs a demo on an X server of its own (1024x768x24, kivotest::OnXServer)
// through its drive script, which is given the demo and the folder dir
// (where the suppression files go too). The command's output; its exit
// status in *status.
std::string DriveDemoOnXServer(const std::string &script, const std::string &demo, const std::string &dir,
                               int *status);

// Dispatches posted messages and Qt events until done() holds; false when
// limitMs passed first.
bool PumpUntil(const std::function<bool()> &done, int limitMs = 20000);
// The same through a GetMessageA / DispatchMessageA loop.
bool LoopUntil(const std::function<bool()> &done, int limitMs = 20000);

} // namespace wintest
