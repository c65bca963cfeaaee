// Driving a modal dialog while its loop runs: a script of steps, each
// waiting for its condition before it acts, and clicks given to a window
// as the window system delivers them.
#pragma once

#include "interface/dialogs/model_dialog.h"
#include "interface/dialogs/model_dialog_upper.h"
#include "interface/shell/ui_shell.h"
#include "platform/win/layer.h"

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace uitest {

// Steps run in order while the loops run: each waits for its condition,
// then acts. An act may run a dialog's loop, so it runs from a timer of its
// own and the polls go on meanwhile; but the next step starts inside an act
// only once a dialog opened or closed there. Otherwise the events an act's
// own clicks let through would start the next step in the middle of it (a
// close click between a drag's press and its release). When the limit
// passes first the test fails and the open dialogs are closed, so that
// their loops end.
class Script {
public:
    explicit Script(int limitMs = 20000)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
        m_poll.start(5);
        m_limit.setSingleShot(true);
        QObject::connect(&m_limit, &QTimer::timeout, [this] { m_late = true; });
        m_limit.start(limitMs);
    }
    ~Script() { EXPECT_EQ(m_next, m_steps.size()) << "steps left undone"; }

    void Then(const char *what, std::function<bool()> ready, std::function<void()> act)
    {
        m_steps.push_back(Step{what, std::move(ready), std::move(act)});
    }

private:
    struct Step {
        const char *what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void Poll()
    {
        if (m_late) {
            if (!m_failed)
                ADD_FAILURE() << "timed out waiting for: " << (m_next < m_steps.size() ? m_steps[m_next].what : "-");
            m_failed = true;
            for (HWND w : {GetCurrentUpperDialog() ? GetCurrentUpperDialog()->GetHwnd() : nullptr,
                           GetCurrentDialog() ? GetCurrentDialog()->GetHwnd() : nullptr})
                if (IsWindow(w))
                    PostMessageA(w, WM_CLOSE, 0, 0);
            return;
        }
        if (m_starting || m_next >= m_steps.size() || (!m_acting.empty() && m_acting.back() == Dialogs()) ||
            !m_steps[m_next].ready())
            return;
        m_starting = true;
        QTimer::singleShot(0, [this, step = m_next++] {
            m_starting = false;
            m_acting.push_back(Dialogs());
            m_steps[step].act();
            m_acting.pop_back();
        });
    }
    // The open dialogs' windows, lower and upper.
    static std::pair<HWND, HWND> Dialogs()
    {
        return {GetCurrentDialog() ? GetCurrentDialog()->GetHwnd() : nullptr,
                GetCurrentUpperDialog() ? GetCurrentUpperDialog()->GetHwnd() : nullptr};
    }

    std::vector<Step> m_steps;
    std::vector<std::pair<HWND, HWND>> m_acting; // the dialogs as each running act began
    size_t m_next = 0;
    bool m_starting = false, m_late = false, m_failed = false;
    QTimer m_poll, m_limit;
};

inline bool Shown(HWND hwnd)
{
    QWidget *w = plat::win::WidgetOf(hwnd);
    return w && IsWindowVisible(hwnd) && w->windowHandle() && w->windowHandle()->isExposed();
}

// A point of a window's client area, given to its top-level window.
inline void Click(HWND hwnd, QPoint at)
{
    QWidget *w = plat::win::WidgetOf(hwnd);
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(w->window(), at));
}

inline QPoint Centre(HWND hwnd)
{
    RECT r{};
    GetClientRect(hwnd, &r);
    return QPoint(r.right / 2, r.bottom / 2);
}

} // namespace uitest
