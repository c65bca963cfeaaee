// What the zoom bar and the play window ask of a time bar: its zoom and
// its clip band. Both time bars (the main window's and the export dialog's
// time line) answer it. UI thread only.
#pragma once

class TimeBarControl {
public:
    // The zoom steps, 24 hours shown at 1 and 36 minutes at 40.
    static constexpr float kMinZoom = 1;
    static constexpr float kMaxZoom = 40;

    virtual ~TimeBarControl() = default;

    // One step in (1, 2, 4, 8, 24, 40) or out (the reverse); nothing past
    // either end. The cursor keeps its place on the bar.
    virtual void Zoom(bool in) = 0;
    // Back to the whole day.
    virtual void ResetZoom() = 0;
    virtual float GetZoom() const = 0;
    // On: a clip band starts at the cursor. Off: the band ends at the
    // cursor and goes (its two ends ordered).
    virtual void SetClipMode(bool on) = 0;
    // The band goes, its ends kept.
    virtual void CancelClip() = 0;
};
