// The disk chooser: a modal dialog listing the whole disks without
// partitions that disk discovery offers (name, size, device path); OK
// hands the chosen row to the play list as UIMSG_OPEN_DISK. `DiskWnd`
// keeps the rows and rebuilds them when the set of disks changes.
#pragma once

#include "common/critical_section.h"
#include "common/observer.h"
#include "interface/dialogs/model_dialog.h"
#include "platform/thread_annotations.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CustomListView;

struct DiskRow {
    std::string path; // the device node discovery gives
    std::string name;
    uint32_t size = 0; // whole GiB
    uint64_t bytes = 0;
};

// A disk's size as the chooser shows it: below 1 GiB in whole MiB ("79MB"),
// below 10 GiB with one decimal ("7.5GB"), from there in whole GiB
// ("931GB"); every figure cut, never rounded up.
std::string DiskSizeText(uint64_t bytes);

// Observes disk discovery. Rebuild runs on discovery's refresh thread and
// Rows on the UI thread: the rows change only under the lock, whole.
class DiskWnd : public CObserver<unsigned int> {
public:
    // Rebuilds, then hears discovery (once, however often made).
    DiskWnd();
    // Stops hearing, waiting for a notification in flight.
    ~DiskWnd() override;
    DiskWnd(const DiskWnd &) = delete;
    DiskWnd &operator=(const DiskWnd &) = delete;

    // 1 (the disks changed) rebuilds; 0 (the volumes changed) is ignored.
    void OnNotify(unsigned int value, CObservable<unsigned int> *sender) override;
    void Rebuild();
    std::vector<DiskRow> Rows();

private:
    CCriticalSection m_lock;
    std::vector<DiskRow> m_rows GUARDED_BY(m_lock);
};

class DiskDialog : public ModelDialog {
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 320;
    static constexpr int kOkId = 2002;
    static constexpr int kCloseId = 2003;
    static constexpr int kTitleCloseId = 2004;
    static constexpr size_t kTextSize = 256;

    DiskDialog();
    ~DiskDialog() override;

    void InitControls() override;
    void OnCommand(HWND control, int id, int code) override;
    // The rows, once, when the controls are made.
    void FillRows();

    CustomListView *GetList() const { return m_list.get(); }
    DiskWnd &GetDiskWnd() { return m_disks; }
    ImageButton *GetOkButton() const { return m_ok.get(); }
    ImageButton *GetCloseButton() const { return m_close.get(); }
    const std::string &GetChosenName() const { return m_chosenName; }
    const std::string &GetChosenPath() const { return m_chosenPath; }

    // The process-wide buffers that carry the last choice to the play list.
    static const char *NameBuffer();
    static const char *PathBuffer();

private:
    void Close();

    std::unique_ptr<ImageButton> m_ok;
    std::unique_ptr<ImageButton> m_close;
    std::unique_ptr<CustomListView> m_list;
    DiskWnd m_disks;
    std::string m_chosenName;
    std::string m_chosenPath;
};

// Opens the chooser over the main window and runs it to its end.
bool OpenDiskChooser();
