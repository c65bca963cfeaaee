// The video area: the "Video" window inside the play window that holds the
// pane windows. The "Video" procedure hands its mouse input to the play
// window; placing the area lays the panes out again through the playback
// controller. UI thread only.
#pragma once

#include "interface/controls/base_item.h"

class CPlaybackOPCtrl;

class CVideoFuncAndDisplayDlg : public BaseItem {
public:
    static constexpr int kFontHeight = 24;

    // Its hidden window (class "Video", title "Video", size 0) in the parent.
    CVideoFuncAndDisplayDlg(HWND parent, HINSTANCE instance, CPlaybackOPCtrl *controller);
    ~CVideoFuncAndDisplayDlg() override;

    // Moves the window to the stored rectangle and shows it, then gives
    // every pane's player its new size.
    void Place();
    HFONT GetFont() const { return m_font; }

private:
    CPlaybackOPCtrl *m_controller;
    HFONT m_font = nullptr;
};
