#include "win/win_test_support.h"

#include "common/share_manager.h"
#include "support/test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <atomic>
#include <mutex>

namespace wintest {

namespace {

// One QApplication for the whole test program, on the platform the test
// main chose (Qt's offscreen one).
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_win";
        static char *argv[] = {name, nullptr};
        static QApplication *app = new QApplication(argc, argv);
        (void)app;
    }
};

::testing::Environment *const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// One lock for every collector, at an address that stays its own. A
// collector lives on a test's stack: a lock inside it would, to the thread
// sanitizer, be the same lock as whatever a later test puts at that address
// (a std::mutex ends without telling it), and a sink's lock taken under the
// hub's log lock would join a product lock that reports into a false cycle.
// Holding it while a report is collected also keeps a report made on another
// thread from reaching a collector that is going away.
std::recursive_mutex g_reportsLock;
ExpectReports *g_expected = nullptr; // under g_reportsLock

// A report nobody expected is a failure of the running test, whichever
// thread made it.
class FailingSink : public CShareLogSink {
public:
    void OnAssert(const char *text, const char *, const char *file, int line) override
    {
        {
            std::lock_guard<std::recursive_mutex> guard(g_reportsLock);
            if (g_expected) {
                g_expected->Add(text, file, line);
                return;
            }
        }
        ADD_FAILURE() << "unexpected report from " << file << ":" << line << ": " << text;
    }
    void OnMessage(const char *, const char *, const char *, int) override {}
    void OnError(const char *, const char *, const char *, int) override {}
};

class SinkEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CShareManager::Instance().AddLogSink(&m_sink); }
    void TearDown() override { CShareManager::Instance().RemoveLogSink(&m_sink); }

private:
    FailingSink m_sink;
};

::testing::Environment *const g_sink = ::testing::AddGlobalTestEnvironment(new SinkEnvironment);

} // namespace

ExpectReports::ExpectReports()
{
    std::lock_guard<std::recursive_mutex> guard(g_reportsLock);
    g_expected = this;
}

ExpectReports::~ExpectReports()
{
    std::lock_guard<std::recursive_mutex> guard(g_reportsLock);
    g_expected = nullptr;
}

void ExpectReports::Add(const char *text, const char *file, int line)
{
    std::lock_guard<std::recursive_mutex> guard(g_reportsLock);
    m_texts.push_back(text ? text : "");
    m_places.push_back(std::string(file ? file : "") + ":" + std::to_string(line));
}

std::vector<std::string> ExpectReports::Places()
{
    std::lock_guard<std::recursive_mutex> guard(g_reportsLock);
    return m_places;
}

std::vector<std::string> ExpectReports::Texts()
{
    std::lock_guard<std::recursive_mutex> guard(g_reportsLock);
    return m_texts;
}

bool ExpectReports::Named(const std::string &call)
{
    for (const std::string &t : Texts()) {
        if (t.compare(0, call.size() + 1, call + " ") == 0)
            return true;
    }
    return false;
}

QImage GrabWindow(HWND hwnd)
{
    return plat::win::WidgetOf(hwnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

COLORREF PixelAt(const QImage &img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return RGB(BYTE(qRed(p)), BYTE(qGreen(p)), BYTE(qBlue(p)));
}

WhenShown::WhenShown(std::function<QWidget *()> find, std::function<void(QWidget *)> act, int limitMs)
    : m_find(std::move(find)), m_act(std::move(act))
{
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        QWidget *shown = m_find();
        if (!shown || !shown->isVisible() || !m_act)
            return;
        auto act = std::move(m_act);
        m_act = nullptr;
        act(shown);
    });
    m_poll.start(5);
    m_limit.setSingleShot(true);
    QObject::connect(&m_limit, &QTimer::timeout, [this] {
        ADD_FAILURE() << "what the loop showed stayed open";
        if (QWidget *shown = m_find())
            shown->close();
    });
    m_limit.start(limitMs);
}

const char *const kClass = "KivoTest";
const char *const kDblClass = "KivoTestDbl";

LRESULT TestWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TestWindow *self = nullptr;
    if (message == WM_CREATE) {
        self = static_cast<TestWindow *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<TestWindow *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    }
    if (self) {
        self->log.push_back(Logged{hwnd, message, wParam, lParam});
        if (self->onMessage) {
            if (std::optional<LRESULT> r = self->onMessage(hwnd, message, wParam, lParam))
                return *r;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::vector<Logged> TestWindow::Only(std::initializer_list<UINT> wanted) const
{
    std::vector<Logged> out;
    for (const Logged &l : log) {
        if (std::find(wanted.begin(), wanted.end(), l.message) != wanted.end())
            out.push_back(l);
    }
    return out;
}

int TestWindow::Count(UINT message) const
{
    return int(std::count_if(log.begin(), log.end(), [message](const Logged &l) { return l.message == message; }));
}

void RegisterTestClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &TestWindow::Proc;
    wc.hbrBackground = CreateSolidBrush(RGB(0x5A, 0x5A, 0x5A));
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassA(&wc), 0);
    wc.style |= CS_DBLCLKS;
    wc.lpszClassName = kDblClass;
    ASSERT_NE(RegisterClassA(&wc), 0);
}

HWND Make(TestWindow &tw, DWORD style, int x, int y, int width, int height, HWND parent, int id, const char *cls,
          DWORD exStyle)
{
    RegisterTestClasses();
    return CreateWindowExA(exStyle, cls, "test", style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(intptr_t(id)), nullptr, &tw);
}

bool PumpUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the wait below so the limit is noticed
    tick.start(10);
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message != WM_QUIT)
                DispatchMessageA(&msg);
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool LoopUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    // A thread message now and then lets the loop look at the condition
    // when nothing else is posted.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [] { PostMessageA(nullptr, WM_NULL, 0, 0); });
    tick.start(10);
    MSG msg;
    while (!done() && clock.elapsed() <= limitMs) {
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0)
            return false;
        DispatchMessageA(&msg);
    }
    return done();
}

std::string SanitizerEnvironment(const std::string &dir)
{
    std::ofstream(dir + "/lsan.supp") << LeakSuppressions();
    std::ofstream(dir + "/tsan.supp") << RaceSuppressions();
    return "LSAN_OPTIONS=suppressions=" + dir + "/lsan.supp TSAN_OPTIONS=suppressions=" + dir + "/tsan.supp";
}

std::string DriveDemoOnXServer(const std::string &script, const std::string &demo, const std::string &dir,
                               int *status)
{
    return kivotest::RunCommand("env -u QT_QPA_PLATFORM " + SanitizerEnvironment(dir) + " " + kivotest::OnXServer() +
                                    "sh '" + script + "' '" + demo + "' '" + dir + "' 2>&1",
                                status);
}

} // namespace wintest
