// Drawing through the window layer against Qt doing the same directly:
// 1,000 FillRect, 1,000 TextOutA, one 1080p BitBlt, and a 1080p picture
// handed to a window until it is painted against QWidget::update. Prints
// times and ratios (layer / Qt). Runs on Qt's offscreen platform.
#include "platform/win/display.h"
#include "platform/win/layer.h"
#include "platform/win/win32.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Each reported time covers one whole run, so the text and fill figures are for kCount calls
// together, not for one call.
constexpr int kWidth = 1920, kHeight = 1080, kCount = 1000, kRuns = 5;

// The best of a few runs, in microseconds.
double Best(const std::function<void()> &work)
{
    // Starts above any real measurement, so the first run always replaces it; keeping the minimum
    // discards runs slowed by cold caches or other load.
    double best = 1e18;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1000.0);
    }
    return best;
}

void Report(const char *what, double layer, double qt)
{
    // A ratio above 1 means the layer is slower: 300 us against 200 us prints 1.50.
    std::printf("%-34s layer %10.1f us   Qt %10.1f us   ratio %5.2f\n", what, layer, qt, layer / qt);
}

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        // A filter sees the event before the widget does, so the count rises before the drawing.
        // WaitPainted still checks it only after processEvents returns, when the paint has been
        // handled.
        if (e->type() == QEvent::Paint)
            ++paints;
        // False passes the event on; true would swallow the paint being measured.
        return false;
    }
};

class PlainWidget : public QWidget {
public:
    QImage picture;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(0, 0, picture);
        ++paints;
    }
};

void WaitPainted(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    // Gives up silently after 5 seconds, so a present time near 5,000,000 us means that no paint
    // came.
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

} // namespace

int main(int argc, char **argv)
{
    // The last argument 0 keeps a platform already set in the environment. This must precede
    // QApplication, which loads the platform plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    target.fill(Qt::black);
    QImage source(kWidth, kHeight, QImage::Format_RGB32);
    source.fill(QColor(40, 90, 160));
    HDC dc = plat::win::CreateImageDC(&target);
    HDC src = plat::win::CreateImageDC(&source);
    HBRUSH brush = CreateSolidBrush(RGB(200, 100, 50));
    HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, "Microsoft YaHei");
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    QFont qfont("Noto Sans CJK SC");
    // In Win32 a positive font height such as 16 is the cell height, while setPixelSize takes the
    // smaller em size, hence the different number.
    qfont.setPixelSize(11);

    const double fillLayer = Best([&] {
        for (int i = 0; i < kCount; ++i) {
            // The last rectangle (i = 999) spans 999 to 1099 across and 999 to 1059 down, so none
            // is clipped by the picture.
            RECT r{i % 1800, i % 1000, i % 1800 + 100, i % 1000 + 60};
            FillRect(dc, &r, brush);
        }
    });
    const double fillQt = Best([&] {
        QPainter p(&target);
        for (int i = 0; i < kCount; ++i)
            p.fillRect(QRect(i % 1800, i % 1000, 100, 60), QColor(200, 100, 50));
    });
    Report("1,000 FillRect", fillLayer, fillQt);

    const double textLayer = Best([&] {
        for (int i = 0; i < kCount; ++i)
            TextOutA(dc, i % 1800, i % 1000, "2017-05-23 08:09:10 失败", -1);
    });
    const double textQt = Best([&] {
        QPainter p(&target);
        p.setFont(qfont);
        p.setPen(Qt::white);
        // drawText places the baseline and TextOutA by default the top of the cell, so 13 is added
        // to y.
        for (int i = 0; i < kCount; ++i)
            p.drawText(QPoint(i % 1800, i % 1000 + 13), QString::fromUtf8("2017-05-23 08:09:10 失败"));
    });
    Report("1,000 TextOutA", textLayer, textQt);

    const double bltLayer = Best([&] { BitBlt(dc, 0, 0, kWidth, kHeight, src, 0, 0, SRCCOPY); });
    const double bltQt = Best([&] {
        QPainter p(&target);
        // Source mode overwrites pixels without blending, as SRCCOPY does.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, source);
    });
    Report("1080p BitBlt", bltLayer, bltQt);

    WNDCLASSA wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "BenchWindow";
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "BenchWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                             nullptr, nullptr);
    PaintCounter counter;
    plat::win::WidgetOf(h)->installEventFilter(&counter);
    // Waiting for the first paint here keeps window start-up out of the timed runs.
    WaitPainted([&] { return counter.paints > 0; });
    QImage picture = source;
    const double presentLayer = Best([&] {
        // Read before presenting, so a paint delivered during the call itself counts too.
        const int before = counter.paints;
        plat::win::PresentPicture(h, picture);
        WaitPainted([&] { return counter.paints > before; });
    });
    PlainWidget plain;
    plain.picture = source;
    plain.resize(kWidth, kHeight);
    plain.show();
    WaitPainted([&] { return plain.paints > 0; });
    const double presentQt = Best([&] {
        const int before = plain.paints;
        // update() only schedules a paint, so the event loop must run before the count can rise.
        plain.update();
        WaitPainted([&] { return plain.paints > before; });
    });
    Report("1080p present until painted", presentLayer, presentQt);

    DestroyWindow(h);
    // The font is still selected into dc, so the DC goes before the font is deleted.
    DeleteDC(dc);
    DeleteDC(src);
    DeleteObject(brush);
    DeleteObject(font);
    return 0;
}
