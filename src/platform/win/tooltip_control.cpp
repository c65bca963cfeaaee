// "tooltips_class32": a top-level tip window that shows a tool's text
// beside the pointer. A tool added with TTF_SUBCLASS is watched: once the
// pointer has rested on it for the initial delay the tip shows, and leaving
// it or pressing a button hides the tip. TTM_TRACKACTIVATE shows or hides
// it at once. A text with line breaks shows one line per line, left-aligned.
#include "platform/win/control_support.h"
#include "platform/win/gdi_objects.h"
#include "platform/win/hover_clock.h"
#include "platform/win/layer.h"
#include "platform/win/window_widget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace plat::win {

namespace {

constexpr unsigned kInitialMs = 500;
constexpr unsigned kAutoPopMs = 5000;
constexpr unsigned kReshowMs = 100;
constexpr COLORREF kTipFace = RGB(0xFF, 0xFF, 0xE1);
constexpr COLORREF kTipBorder = RGB(0x76, 0x76, 0x76);
constexpr int kPadX = 4;
constexpr int kPadY = 2;
// Below and right of the pointer, clear of its arrow.
constexpr int kBelowPointer = 20;

struct Tool {
    HWND owner = nullptr;
    UINT_PTR id = 0;
    UINT flags = 0;
    std::string text;
    std::unique_ptr<EventTap> tap;
};

struct TipData : ControlBase {
    std::vector<std::unique_ptr<Tool>> tools;
    int restTimer = 0;
};

constexpr size_t kLeastToolInfo = offsetof(TOOLINFOA, lParam);

Tool *FindTool(TipData *d, const TOOLINFOA *info)
{
    if (!info || info->cbSize < kLeastToolInfo)
        return nullptr;
    for (auto &t : d->tools) {
        if (t->owner == info->hwnd && t->id == info->uId)
            return t.get();
    }
    return nullptr;
}

void HideTooltip(HWND tip)
{
    if (auto *d = ControlOf<TipData>(tip)) {
        StopRestTimer(d->restTimer);
        d->restTimer = 0;
    }
    ShowWindow(tip, SW_HIDE);
}

// A tip's text is one line per line break.
std::vector<std::string> LinesOf(const std::string &text)
{
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

void ShowTooltip(HWND tip, const Tool &tool)
{
    SetWindowTextA(tip, tool.text.c_str());
    const QFontMetrics metrics(ControlFont(tip));
    const std::vector<std::string> lines = LinesOf(tool.text);
    int widest = 0;
    for (const std::string &line : lines)
        widest = std::max(widest, int(metrics.horizontalAdvance(QString::fromUtf8(line.c_str()))));
    const int width = widest + 2 * kPadX + 2;
    const int height = metrics.height() * int(lines.size()) + 2 * kPadY + 2;
    const POINT at = LastCursorPos();
    SetWindowPos(tip, HWND_TOPMOST, at.x, at.y + kBelowPointer, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(tip, nullptr, TRUE);
}

// The watched tool's own events: a rest shows the tip, anything else that
// moves the pointer away or presses a button hides it.
void Watched(HWND tip, Tool *tool, QEvent *e)
{
    auto *d = ControlOf<TipData>(tip);
    if (!d)
        return;
    switch (e->type()) {
    case QEvent::MouseMove:
        if (IsWindowVisible(tip))
            return;
        StopRestTimer(d->restTimer);
        d->restTimer = StartRestTimer(kInitialMs, [tip, tool] {
            if (auto *data = ControlOf<TipData>(tip)) {
                data->restTimer = 0;
                ShowTooltip(tip, *tool);
            }
        });
        return;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        HideTooltip(tip);
        return;
    default:
        return;
    }
}

LRESULT AddTool(HWND tip, TipData *d, const TOOLINFOA *info)
{
    if (!info || info->cbSize < kLeastToolInfo || FindTool(d, info))
        return FALSE;
    auto tool = std::make_unique<Tool>();
    tool->owner = info->hwnd;
    tool->id = info->uId;
    tool->flags = info->uFlags;
    // A text pointer of -1 asks for the text later; nothing here does.
    if (info->lpszText && reinterpret_cast<intptr_t>(info->lpszText) != -1)
        tool->text = info->lpszText;
    const HWND watched = (info->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(info->uId) : info->hwnd;
    if ((info->uFlags & TTF_SUBCLASS) && WidgetOf(watched)) {
        Tool *raw = tool.get();
        tool->tap = std::make_unique<EventTap>(WidgetOf(watched), [tip, raw](QEvent *e) { Watched(tip, raw, e); });
    }
    d->tools.push_back(std::move(tool));
    return TRUE;
}

void PaintTooltip(HWND tip)
{
    ControlPaint paint(tip);
    if (!paint.dc)
        return;
    const RECT inside{1, 1, paint.client.right - 1, paint.client.bottom - 1};
    paint.Fill(paint.client, kTipBorder);
    paint.Fill(inside, kTipFace);
    SetBkMode(paint.dc, TRANSPARENT);
    SetTextColor(paint.dc, RGB(0, 0, 0));
    const std::vector<std::string> lines = LinesOf(WindowText(tip));
    if (lines.size() == 1) {
        paint.Text(lines.front(), inside, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
        return;
    }
    const int lineHeight = QFontMetrics(ControlFont(tip)).height();
    RECT line{inside.left + kPadX, inside.top + kPadY, inside.right - kPadX, inside.top + kPadY + lineHeight};
    for (const std::string &text : lines) {
        paint.Text(text, line, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
        line.top += lineHeight;
        line.bottom += lineHeight;
    }
}

void CreateTooltip(HWND tip)
{
    AttachControl<TipData>(tip);
    // Never takes a click: the pointer's moves belong to the tool.
    WidgetOf(tip)->setAttribute(Qt::WA_TransparentForMouseEvents);
}

LRESULT DelayTime(WPARAM which)
{
    switch (which) {
    case TTDT_AUTOPOP: return kAutoPopMs;
    case TTDT_RESHOW: return kReshowMs;
    default: return kInitialMs;
    }
}

} // namespace

LRESULT ToolTipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        CreateTooltip(hwnd);
        return 0;
    }
    auto *d = ControlOf<TipData>(hwnd);
    if (!d)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    const auto *info = reinterpret_cast<const TOOLINFOA *>(lParam);
    switch (message) {
    case WM_DESTROY:
        StopRestTimer(d->restTimer);
        d->restTimer = 0;
        d->tools.clear();
        return 0;
    case WM_SETFONT:
    case WM_GETFONT:
        return HandleFontMessage(hwnd, message, wParam, lParam);
    case WM_PAINT:
        PaintTooltip(hwnd);
        return 0;
    case TTM_ADDTOOLA:
        return AddTool(hwnd, d, info);
    case TTM_DELTOOLA:
        if (Tool *tool = FindTool(d, info)) {
            HideTooltip(hwnd);
            std::erase_if(d->tools, [tool](const auto &t) { return t.get() == tool; });
        }
        return 0;
    case TTM_TRACKACTIVATE:
        if (!wParam)
            HideTooltip(hwnd);
        else if (Tool *tool = FindTool(d, info))
            ShowTooltip(hwnd, *tool);
        return 0;
    case TTM_GETDELAYTIME:
        return LRESULT(DelayTime(wParam));
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace plat::win
