// The snapshot dialog: it catches the next decoded picture of a pane's
// player, shows it as a preview and on OK writes it as a BMP file named
// after the channel and the picture's time into the folder the user chose.
//
// OnFrame runs on the player's thread: it only copies the first video
// picture and posts UIMSG_SNAP_FRAME_READY to the dialog's window; all
// other work runs on the UI thread.
#pragma once

#include "common/critical_section.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/controls/text_label.h"
#include "interface/shell/ui_dispatcher.h"
#include "platform/thread_annotations.h"
#include "streamctrl/players/decode_frame_data.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The players' decoded pictures, reached through the display controller
// in the program and through a stand-in in tests.
class SnapLinks {
public:
    virtual ~SnapLinks() = default;
    virtual void AddDecodedFrameObserver(uint32_t playHandle, CDecodedFrameObserver *observer);
    // Any thread, also from inside the observer's own notification.
    virtual void RemoveDecodedFrameObserver(uint32_t playHandle, CDecodedFrameObserver *observer);
};

SnapLinks &ProgramSnapLinks();

class SnapImageDlg : public ModelDialog, public CDecodedFrameObserver {
public:
    static constexpr int kSize = 600;
    static constexpr int kPreviewId = 2020;
    static constexpr int kOkId = 2002;
    static constexpr int kCancelId = 2003;
    static constexpr int kTitleCloseId = 2004;
    static constexpr int kBrowseId = 2007;
    // Numbered names "(1)" to "(999)" follow the plain one.
    static constexpr int kMaxNumber = 999;

    // What OK came to.
    enum class SaveResult { Saved, NoPicture, NoFolder, GiveUp, CannotWrite, NamesTaken };

    SnapImageDlg(HWND owner, HINSTANCE instance, SnapLinks &links = ProgramSnapLinks());
    // Stops observing, waits for a picture in flight, frees what it holds.
    ~SnapImageDlg() override;

    void InitControls() override;
    void OnCommand(HWND control, int id, int code) override;

    // Observes the player's pictures for the pane showing that channel node.
    void Observe(uint32_t playHandle, uint32_t channelNode);
    void OnNotify(CDecodeFrameData *picture, CSyncObservable<CDecodeFrameData *> *sender) override;
    // Player's thread: the first video picture is copied and announced.
    void OnFrame(CDecodeFrameData *picture);
    void slot_frameReady();
    SaveResult SaveBitmap();

    // The file of the picture in folder: the channel's name made safe for a
    // file name, "_", the picture's local time and, for n of 1 to 999, "(n)".
    std::string MakeFileName(const std::string &folder, int n) const;
    // No separator, no control character and not only dots.
    static std::string SafeFileName(const std::string &name);

    HBITMAP GetPreview() const { return m_preview; }
    ImageButton *GetPreviewButton() const { return m_previewButton.get(); }
    std::string GetFolder();
    void SetFolder(const std::string &folder);
    bool IsDone() const { return m_done; }
    // The file the last save wrote.
    const std::string &GetSavedPath() const { return m_savedPath; }

private:
    void Close();
    void Browse();
    // Bits per pixel of the file: the screen's, 24 at most of 24 and below.
    static int FileBitsPerPixel();

    SnapLinks *m_links;
    std::unique_ptr<ImageButton> m_previewButton;
    std::unique_ptr<ImageButton> m_ok;
    std::unique_ptr<ImageButton> m_cancel;
    std::unique_ptr<ImageButton> m_browse;
    TextLabel m_pathCaption{};
    TextLabel m_pathField{};
    uint32_t m_playHandle = 0;
    uint32_t m_channelNode = 0;
    std::atomic<bool> m_observing{false};
    std::atomic<bool> m_taken{false};
    CCriticalSection m_lock;
    CDecodeFrameData *m_held GUARDED_BY(m_lock) = nullptr;
    int64_t m_time = 0; // of the picture shown: 100 ns units since 1601
    bool m_done = false;
    HBITMAP m_preview = nullptr;
    std::string m_savedPath;
    std::vector<UIBinding> m_bindings;
};

// Opens the snapshot dialog over the main window for the pane's player and
// channel node and runs it to its end.
bool OpenSnapImage(uint32_t playHandle, uint32_t channelNode);
