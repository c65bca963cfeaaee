// The play window: the welcome panel or the pane grid of the playing
// channels, on the right of the main window. Here are the parts the shell
// routes to (its window's commands, the video area's mouse input, key
// presses); the play-window work fills them in.
#pragma once

#include "interface/base_item.h"
#include "interface/ui_observer.h"
#include "interface/ui_payload.h"

#include <cstdint>

class PlayCtrlBar;
class PlayTimeCtrlDialog;
class PlayZoomBar;

class PlayWindow : public UIObserver, public BaseItem {
public:
    void OnLayout() override;
    // The welcome panel, the highlight frame, the tool windows, the border
    // and the layout registration, once the main frame made the window.
    virtual void CreateControls();
    // The panels under it, which the main frame made after it.
    virtual void SetPanels(PlayCtrlBar *ctrlBar, PlayTimeCtrlDialog *timeBar, PlayZoomBar *zoomBar);

    // What the main frame's slots ask of it. The pane grid shows the
    // channels; StopAll closes every pane and resets the transport (the
    // welcome panel shown when asked).
    virtual void StopAll(bool showWelcome);
    virtual void ShowVideoArea(bool on);
    virtual void PlayChannels(ChannelIdList channels);
    virtual void Seek(uint32_t utcSeconds);
    // The recorded spans of a channel's shown day, replacing earlier ones.
    virtual void SetRecordList(unsigned channel, const record_list &records);
    // UTC seconds of the shown day's local midnight.
    virtual void SetDayStart(int64_t utcSeconds);
    // While a clip is being marked: true, and its start mark.
    virtual bool IsMarkingClip();
    virtual uint32_t GetClipStart();
    virtual void OnPaneDoubleClick(int pane);
    // Forward play no longer counts as paused by the user (the program ends).
    virtual void ClearPaused();
    // WM_COMMAND of its window, and a left button release on the video
    // area (window: the receiving window).
    virtual void OnCommand(HWND window, WPARAM wParam);
    // While paused, every pane draws its picture again.
    virtual void RefreshPausedPanes(bool force);
    // The video area's mouse input: a move (client point), a left press
    // (the cursor's screen point: the drag origin), a double click, a
    // right release.
    virtual void OnVideoMouseMove(int x, int y);
    virtual void OnVideoButtonDown(POINT screen);
    virtual void OnVideoDoubleClick(HWND window);
    virtual void OnPaneContextMenu(HWND window);

protected:
    // Builds nothing: the real window's constructor makes its windows.
    PlayWindow() = default;
};
