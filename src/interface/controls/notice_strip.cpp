/*
 * Keeps a list of notices, shows the last one in a label and puts the joined text of the list into
 * a tooltip. Set, Create and Move lead to Show, which cuts the latest notice to the label's
 * present width and then has SetTip register the tooltip text again. Notices may be set before
 * there is a window: they are kept uncut, and Create shows them.
 */
#include "interface/controls/notice_strip.h"

#include "platform/win/gdi32.h"

namespace {

constexpr int kFontHeight = 20;
constexpr const char kDots[] = "...";

// Bytes of the UTF-8 character that begins with lead.
size_t CharLength(unsigned char lead)
{
    // A continuation byte counts as one, so a walk over malformed text still advances.
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

NoticeStrip::~NoticeStrip()
{
    Destroy();
}

void NoticeStrip::Create(HWND parent, HINSTANCE instance, int x, int y, int width, int height, int id)
{
    m_instance = instance;
    m_label.Init();
    m_label.Create(height, parent, instance, x, y, width, id, "", kFontHeight, SS_NOPREFIX);
    Show();
}

void NoticeStrip::Move(int x, int y, int width, int height)
{
    if (!m_label.hwnd)
        return;
    // Show measures against m_label.width, so the new size is stored before it runs.
    m_label.x = x;
    m_label.y = y;
    m_label.width = width;
    m_label.height = height;
    MoveWindow(m_label.hwnd, x, y, width, height, TRUE);
    Show();
}

void NoticeStrip::Destroy()
{
    // The tooltip is owned by the label's window and would go down with it, leaving a stale handle
    // here, so it goes first.
    if (m_toolTip) {
        DestroyWindow(m_toolTip);
        m_toolTip = nullptr;
    }
    m_label.Destroy();
}

void NoticeStrip::Set(const std::vector<std::string> &notices)
{
    m_notices = notices;
    m_tip.clear();
    for (const std::string &n : m_notices)
        m_tip += (m_tip.empty() ? "" : "\n") + n;
    Show();
}

std::string NoticeStrip::Shortened(const std::string &text, const std::function<bool(const std::string &)> &fits)
{
    if (fits(text))
        return text;
    // Whole characters only: a cut UTF-8 sequence would show as garbage.
    std::vector<size_t> ends;
    for (size_t i = 0; i < text.size(); i += CharLength(static_cast<unsigned char>(text[i])))
        ends.push_back(std::min(text.size(), i + CharLength(static_cast<unsigned char>(text[i]))));
    size_t lo = 0, hi = ends.size(); // the first lo characters and the dots fit; hi do not
    if (!fits(kDots))
        return "";
    // With "abcdef" and room for five equally wide characters, lo and hi go 0/6, 0/3, 1/3, 2/3,
    // which gives "ab...".
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (fits(text.substr(0, ends[mid - 1]) + kDots))
            lo = mid;
        else
            hi = mid;
    }
    return (lo == 0 ? std::string() : text.substr(0, ends[lo - 1])) + kDots;
}

bool NoticeStrip::Fits(const std::string &text) const
{
    SIZE size{};
    HDC dc = GetDC(m_label.hwnd);
    HGDIOBJ old = SelectObject(dc, m_label.font);
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(m_label.hwnd, dc);
    return size.cx <= m_label.width;
}

void NoticeStrip::Show()
{
    const std::string latest = m_notices.empty() ? std::string() : m_notices.back();
    m_shown = m_label.hwnd ? Shortened(latest, [this](const std::string &t) { return Fits(t); }) : latest;
    if (!m_label.hwnd)
        return;
    m_label.SetText(m_shown.c_str());
    SetTip();
}

void NoticeStrip::SetTip()
{
    if (m_toolTip) {
        // The control finds the tool to delete by the hwnd and uId still held in m_tool, so this
        // comes before m_tool is filled anew.
        SendMessageA(m_toolTip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&m_tool));
    } else {
        m_toolTip = CreateWindowExA(0, "tooltips_class32", nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_label.hwnd,
                                    nullptr, m_instance, nullptr);
    }
    // With no notices the old tool is gone and none is added, so no outdated text remains.
    if (!m_toolTip || m_tip.empty())
        return;
    m_tool = TOOLINFOA{};
    m_tool.cbSize = sizeof(TOOLINFOA);
    m_tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    m_tool.hwnd = m_label.hwnd;
    m_tool.uId = reinterpret_cast<UINT_PTR>(m_label.hwnd);
    m_tool.hinst = m_instance;
    m_tool.lpszText = m_tip.data();
    SendMessageA(m_toolTip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&m_tool));
}
