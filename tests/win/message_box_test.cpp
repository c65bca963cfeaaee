// The foundation's message box, shown through the window layer.
#include "win/win_test_support.h"

#include "platform/message_box.h"
#include "platform/win/message_box_qt.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace message_box_test {

using namespace wintest;

TEST(WinMessageBox, AnOkBoxAnswersOkAlsoWhenEscaped)
{
    TestWindow tw;
    QString shownText;
    // This starts as true so that the check fails if the handler never finds a box.
    bool hadCancel = true;
    tw.onMessage = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_USER + 5)
            return std::nullopt;
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shownText = box->text();
            hadCancel = box->button(QMessageBox::Cancel) != nullptr;
            QTest::keyClick(box, Qt::Key_Escape);
        }
        return 0;
    };
    HWND h = Make(tw, WS_POPUP, 0, 0, 50, 50);
    // Posted before the box exists, the message waits until the box's own loop dispatches it; only
    // then can the handler find the box and press Escape.
    PostMessageA(h, WM_USER + 5, 0, 0);
    EXPECT_EQ(plat::ShowMessageBox("Export finished", "", MB_OK | MB_ICONINFORMATION, nullptr), IDOK);
    EXPECT_EQ(shownText.toStdString(), "Export finished");
    EXPECT_FALSE(hadCancel);
    DestroyWindow(h);
}

TEST(WinMessageBox, OtherThreadsCannotShowABox)
{
    ExpectReports reports;
    int answer = -1;
    std::thread([&] { answer = plat::ShowMessageBox("x", "", MB_OK, nullptr); }).join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(reports.Named("MessageBox"));
}

TEST(WinMessageBox, TheBoxCentreLiesOnTheRectangleCentre)
{
    struct Case {
        plat::ScreenRect on;
        int width, height;
        QPoint origin;
    };
    // The rectangle's centre and half the box size are each halved with the remainder dropped. In
    // the second case (-100 + 900) / 2 = 400 and 301 / 2 = 150 give 250, whereas (800 - 301) / 2
    // would give 249. The third case shows that the origin may be negative and is not moved back
    // onto the screen.
    const Case cases[] = {
        {{0, 0, 1024, 768}, 300, 120, QPoint(362, 324)},
        {{-100, -50, 900, 718}, 301, 121, QPoint(250, 274)},
        {{10, 20, 11, 21}, 200, 100, QPoint(-90, -30)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plat::win::CentredBoxOrigin(c.on, c.width, c.height), c.origin);
}

} // namespace message_box_test
