// The zoom bar: a legend of the five record types with their colours, and
// the buttons that zoom a time bar in and out, back to the whole day, and
// (on the export time line) start and end a clip mark. The main window's
// bar lies under the time-bar panel and follows the layout; the export
// time line embeds one with the four-button layout and places it itself.
// It reaches its time bar only through TimeBarControl. UI thread only.
#pragma once

#include "interface/controls/base_item.h"
#include "interface/controls/text_label.h"
#include "interface/shell/ui_observer.h"

#include <array>

class ImageButtonEx;
class MainWindowHost;
class TimeBarControl;

class PlayZoomBar : public UIObserver, public BaseItem {
public:
    static constexpr int kZoomInId = 7100, kZoomOutId = 7101, kWholeDayId = 7102, kClipId = 7103;
    static constexpr int kSwatchId = 7001, kNameId = 7031;
    static constexpr int kLegendEntries = 5;
    static constexpr COLORREF kBackground = 0x5A5A5A;

    // Its window (class "KIVO", title "ZoomBar") at that place; a window
    // that cannot be made is told in the box "error" / "ERROR" and the bar
    // goes on without one.
    // The export time line's bar: it follows no main window's layout.
    PlayZoomBar(HWND parent, HINSTANCE instance, int x, int y, int width, int height);
    // The main window's panel: it follows host's layout.
    PlayZoomBar(MainWindowHost &host, HWND parent, HINSTANCE instance, int x, int y, int width, int height);
    // Leaves the layout; deletes its buttons, labels and window.
    ~PlayZoomBar() override;

    // Before Create: the export time line's layout (every button 40 pixels
    // further left, the clip button on the bar, the legend from x 10, no
    // layout of its own), and whether the buttons show.
    void SetFourButtonLayout(bool on) { m_fourButtons = on; }
    void SetButtonsShown(bool shown) { m_buttonsShown = shown; }
    // The legend, the buttons (zoom out and 24 hours disabled), and the
    // main window's layout for a bar without the four-button layout.
    virtual void Create();
    // The time bar it zooms; commands before it is set do nothing.
    virtual void SetTimeViewer(TimeBarControl *bar);
    TimeBarControl *GetTimeViewer() const { return m_bar; }

    // Under the time-bar panel, right of the play list; the zoom buttons
    // follow the right edge.
    void OnLayout() override;
    // WM_COMMAND of its window: 7100 zoom in, 7101 out, 7102 the whole day,
    // 7103 the clip mark on or off.
    virtual void OnCommand(WPARAM wParam);
    // Zoom in while the bar's zoom is below its largest, zoom out and the
    // whole day while above 1.
    void UpdateButtons();

    // The clip mark of the clip button, and its picture for the mark.
    bool GetClipFlag() const { return m_clip; }
    void SetClipFlag(bool on) { m_clip = on; }
    void UpdateClipButton();

    ImageButtonEx *GetButton(int id) const;
    HWND GetSwatch(int i) const { return m_swatches[i].hwnd; }
    HWND GetName(int i) const { return m_names[i].hwnd; }

protected:
    // Builds nothing: a stand-in for tests of the procedures.
    PlayZoomBar() = default;

private:
    // The main window it lays itself out in and asks of; null in the
    // stand-ins for tests.
    MainWindowHost *m_host = nullptr;
    ImageButtonEx *MakeButton(int id, int x, const char *picture, const char *tip);
    // The x of a zoom button at the bar's width: 7100 is 120 left of the
    // right edge, each next 40 further right; 40 less again with the four
    // buttons.
    int ButtonX(int id) const;

    bool m_buttonsShown = true;
    bool m_fourButtons = false;
    std::array<TextLabel, kLegendEntries> m_swatches{};
    std::array<TextLabel, kLegendEntries> m_names{};
    ImageButtonEx *m_zoomOut = nullptr;
    ImageButtonEx *m_zoomIn = nullptr;
    ImageButtonEx *m_wholeDay = nullptr;
    ImageButtonEx *m_clipButton = nullptr;
    TimeBarControl *m_bar = nullptr;
    bool m_clip = false;
    bool m_registered = false;
};
