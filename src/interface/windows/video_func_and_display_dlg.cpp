#include "interface/windows/video_func_and_display_dlg.h"

#include "streamctrl/panes/playback_op_ctrl.h"

CVideoFuncAndDisplayDlg::CVideoFuncAndDisplayDlg(HWND parent, HINSTANCE instance, CPlaybackOPCtrl *controller)
    : m_controller(controller)
{
    SetParent(parent);
    SetInstance(instance);
    m_hwnd = CreateWindowExA(0, "Video", "Video", WS_CHILD, 0, 0, 0, 0, parent, nullptr, instance, nullptr);
    m_font = CreateFontA(kFontHeight, 0, 0, 0, FW_DONTCARE, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "Microsoft YaHei");
    if (m_hwnd && m_font)
        SendMessageA(m_hwnd, WM_SETFONT, WPARAM(m_font), FALSE);
}

CVideoFuncAndDisplayDlg::~CVideoFuncAndDisplayDlg()
{
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
    if (m_font)
        DeleteObject(m_font);
}

void CVideoFuncAndDisplayDlg::Place()
{
    SetWindowPos(m_hwnd, nullptr, m_x, m_y, m_width, m_height, SWP_NOZORDER | SWP_SHOWWINDOW);
    m_visible = true;
    if (m_controller)
        m_controller->ResizeAllPanes();
}
