// What the two floating tool windows (VideoToolBar, AudioVolumePopup) call
// on the panels around them: the play window's pane commands, and the
// control bar's sound button. The panels derive from these; the tool windows
// hold them only while they live (each destructor makes the tool windows
// forget its object), so a panel that goes first leaves nothing dangling.
#pragma once

// The play window as the tool bar sees it: commands on the selected pane.
class VideoToolActions {
public:
    // Turns the selected pane's sound on or off; answers whether sound is
    // on afterwards (a pane that cannot carry sound leaves it off).
    virtual bool SetPaneAudio(bool on) = 0;
    virtual void SnapImage() = 0;
    virtual void ZoomInPane() = 0;
    virtual void ZoomOutPane() = 0;

protected:
    virtual ~VideoToolActions();
};

// The control bar's sound button, which shows the sound state too.
class AudioPictureSwitch {
public:
    // Shows the sound-on picture (on) or the sound-off one.
    virtual void SetAudioPictures(bool on) = 0;

protected:
    virtual ~AudioPictureSwitch();
};
