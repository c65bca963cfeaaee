// The notices of the status strip: what of the current play's recordings
// cannot be read or shown. The latest is shown in the strip, shortened with
// "..." where it does not fit; the strip's tooltip holds every notice of
// the play whole, one a line, so none is lost to the width or to a later
// one. UI thread only.
#pragma once

#include "interface/controls/text_label.h"
#include "platform/win/controls.h"

#include <functional>
#include <string>
#include <vector>

class NoticeStrip {
public:
    NoticeStrip() = default;
    ~NoticeStrip();
    NoticeStrip(const NoticeStrip &) = delete;
    NoticeStrip &operator=(const NoticeStrip &) = delete;

    void Create(HWND parent, HINSTANCE instance, int x, int y, int width, int height, int id);
    void Move(int x, int y, int width, int height);
    void Destroy();
    void Set(const std::vector<std::string> &notices);

    const std::vector<std::string> &Notices() const { return m_notices; }
    // What the strip shows, and what its tooltip holds.
    const std::string &Shown() const { return m_shown; }
    const std::string &Tip() const { return m_tip; }
    HWND Window() const { return m_label.hwnd; }

    // The longest beginning of text, cut after a whole character and ended
    // with "...", that fits (text itself when it fits; "" when not even the
    // dots do).
    static std::string Shortened(const std::string &text, const std::function<bool(const std::string &)> &fits);

private:
    void Show();
    bool Fits(const std::string &text) const;
    void SetTip();

    TextLabel m_label{};
    HINSTANCE m_instance = nullptr;
    HWND m_toolTip = nullptr;
    TOOLINFOA m_tool{};
    std::vector<std::string> m_notices;
    std::string m_shown, m_tip;
};
