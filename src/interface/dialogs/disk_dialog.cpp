/*
 * Lists the unpartitioned disks in a modal dialog and passes the chosen one on to the main window.
 * A DiskWnd copies the disk manager's answer into rows under its lock and does so again when told
 * that the disks changed; the dialog fills its list view once from a copy of those rows. OK reads
 * name and path back from the list into two static buffers, posts their addresses and closes the
 * window, so the buffers, unlike the dialog, are still there when the message is handled.
 */
#include "interface/dialogs/disk_dialog.h"

#include "common/helper.h"
#include "interface/controls/custom_list_view.h"
#include "interface/dialogs/dialog_opening.h"
#include "interface/controls/image_button.h"
#include "interface/shell/ui_payload.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_text.h"
#include "streamctrl/disks/disk_manager.h"

#include <cstring>

namespace {

char g_name[DiskDialog::kTextSize];
char g_path[DiskDialog::kTextSize];

constexpr COLORREF kDiskButtonBackground = 0x323232;

} // namespace

std::string DiskSizeText(uint64_t bytes)
{
    constexpr uint64_t kGiB = uint64_t(1) << 30;
    if (bytes < kGiB)
        return std::to_string(bytes >> 20) + "MB";
    if (bytes < 10 * kGiB) {
        // Tenths by integer division: 7.5 GiB gives 75 and so "7.5GB", and one byte under 10 GiB
        // gives 99, so "9.9GB". The bound above keeps the product far from overflow.
        const uint64_t tenths = bytes * 10 / kGiB;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "GB";
    }
    return std::to_string(bytes / kGiB) + "GB";
}

// --- DiskWnd -------------------------------------------------------------------------

DiskWnd::DiskWnd()
{
    Rebuild();
    CDiskManager::Instance()->RemoveObserver(this);
    CDiskManager::Instance()->AddObserver(this);
}

DiskWnd::~DiskWnd()
{
    CDiskManager::Instance()->RemoveObserver(this);
}

void DiskWnd::OnNotify(unsigned int value, CObservable<unsigned int> *)
{
    if (value == DISK_NOTIFY_DISKS)
        Rebuild();
}

void DiskWnd::Rebuild()
{
    std::vector<physical_disk_info> disks;
    CDiskManager::Instance()->GetUnpartitionedDisks(disks);
    std::vector<DiskRow> rows;
    for (const physical_disk_info &disk : disks) {
        DiskRow row;
        // The field may fill its array without a terminator, so the length is bounded.
        row.path = std::string(disk.devicePath, strnlen(disk.devicePath, sizeof disk.devicePath));
        // The model where the system names one (sysfs); no empty brackets.
        const std::string model(disk.model, strnlen(disk.model, sizeof disk.model));
        row.name = Text("IDCS_DISK") + std::to_string(disk.driveNumber) + (model.empty() ? "" : "(" + model + ")");
        row.size = uint32_t(disk.size >> 30);
        row.bytes = disk.size;
        rows.push_back(std::move(row));
    }
    // The rows were built without the lock, so readers wait only for the swap; guard is destroyed
    // before rows, so the old rows are freed after the lock is released.
    CAutoLock guard(&m_lock);
    m_rows.swap(rows);
}

std::vector<DiskRow> DiskWnd::Rows()
{
    CAutoLock guard(&m_lock);
    return m_rows;
}

// --- DiskDialog -----------------------------------------------------------------------

DiskDialog::DiskDialog() : ModelDialog(kWidth, kHeight)
{
}

DiskDialog::~DiskDialog()
{
    m_list.reset();
    // The base list holds plain pointers to these buttons, so it is emptied before they are freed;
    // the base destructor, which destroys the window, runs later.
    ClearButtons();
    m_ok.reset();
    m_close.reset();
}

void DiskDialog::InitControls()
{
    InitFrame();
    const int w = m_width;
    const int h = m_height;
    // At 500 by 320 the list takes 498 by 220 pixels from y 40, leaving 60 below it for the
    // buttons at y 270.
    HWND listView = CreateWindowExA(
        0, "SysListView32", "listView",
        WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER, 1, 40, w - 2, h - 100,
        m_hwnd, reinterpret_cast<HMENU>(intptr_t(CustomListView::kId)), m_instance, nullptr);
    if (listView) {
        m_list = std::make_unique<CustomListView>(m_hwnd, listView, m_instance);
        m_list->AddColumn("1", w / 2);
        m_list->AddColumn("2", w / 4);
        m_list->AddColumn("3", w / 4 - 5);
        FillRows();
    }
    const auto makeButton = [&](int id, int x, const char *caption) {
        auto button = std::make_unique<ImageButton>();
        button->Create(m_hwnd, m_instance, id, x, h - 50, 80, 35, 22, 0);
        button->LoadPicture("./image/bg.png", kDiskButtonBackground);
        button->SetCaption(Text(caption));
        AddButton(button.get());
        return button;
    };
    m_ok = makeButton(kOkId, w - 200, "IDCS_OK");
    m_close = makeButton(kCloseId, w - 100, "IDCS_CLOSE");
}

void DiskDialog::FillRows()
{
    if (!m_list)
        return;
    const std::string total = Text("IDCS_TOTAL_SIZE") + " :   ";
    int i = 0;
    for (const DiskRow &row : m_disks.Rows()) {
        m_list->SetItem(i, 0, row.name.c_str());
        m_list->SetItem(i, 1, (total + DiskSizeText(row.bytes) + " ").c_str());
        m_list->SetItem(i, 2, row.path.c_str());
        ++i;
    }
}

void DiskDialog::Close()
{
    if (m_hwnd && IsWindow(m_hwnd))
        SendMessageA(m_hwnd, WM_CLOSE, 0, 0);
}

void DiskDialog::OnCommand(HWND, int id, int)
{
    if (id == kOkId) {
        const int row = CustomListView::SelectedRow();
        // No selection, or a row above HighestRow, counts as no choice. The message box's OK
        // returns to the list; any other answer closes the dialog.
        if (!m_list || row < 0 || row > m_list->HighestRow()) {
            if (Helper::CenterMessageBox(0, Text("IDCS_PLEASE_CHOOSE_DISK").c_str(), "", MB_OKCANCEL) != IDOK)
                Close();
            return;
        }
        m_list->GetItemText(row, 0, g_name);
        m_list->GetItemText(row, 2, g_path);
        m_chosenName = g_name;
        m_chosenPath = g_path;
        PostUIRaw(GetMainWindow(), UIMSG_OPEN_DISK, reinterpret_cast<WPARAM>(g_name), reinterpret_cast<LPARAM>(g_path));
        Close();
    } else if (id == kCloseId || id == kTitleCloseId) {
        // Only the members are emptied; the static buffers keep the last choice.
        m_chosenName.clear();
        m_chosenPath.clear();
        Close();
    }
}

const char *DiskDialog::NameBuffer()
{
    return g_name;
}

const char *DiskDialog::PathBuffer()
{
    return g_path;
}

bool OpenDiskChooser()
{
    return OpenDialog<DiskDialog>(NoDialogSetUp{});
}
