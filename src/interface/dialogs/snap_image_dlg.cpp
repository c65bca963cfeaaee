/*
 * Captures one decoded video frame from a player, previews it and saves it as a bitmap file.
 * Observe registers for frames; OnFrame copies the first video frame, unregisters and posts a
 * message; slot_frameReady takes the copy and turns it into m_preview. SaveBitmap works from that
 * preview, not from the frame. m_held crosses between the two sides under m_lock, while m_taken
 * and m_observing are switched by exchange so that one caller alone acts on each. The window has
 * to exist before a frame arrives, because the message is posted to it.
 */
#include "interface/dialogs/snap_image_dlg.h"

#include "common/bmp_file.h"
#include "common/helper.h"
#include "common/pdate.h"
#include "common/share_manager.h"
#include "common/time_value.h"
#include "interface/controls/channel_name.h"
#include "interface/dialogs/dialog_opening.h"
#include "interface/dialogs/folder_dialog.h"
#include "interface/controls/image_button.h"
#include "interface/shell/ui_payload.h"
#include "interface/shell/ui_shell.h"
#include "interface/shell/ui_text.h"
#include "media_play_picture.h"
#include "platform/paths.h"
#include "streamctrl/players/app_play_and_display_stream_ctrl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *kSnapImageDlgSource = "InterFace\\SnapImageDlg";
constexpr ReportId kHeldAgainLine{53};
constexpr COLORREF kSnapButtonBackground = 0x323232;
constexpr int kInfoHeaderSize = 40;

void Ask(const std::string &text)
{
    Helper::CenterMessageBox(0, text.c_str(), "", MB_OK);
}

// Bytes past the value's four are zero: a shift by 32 or more is undefined.
bool WriteAll(int fd, const uint8_t *data, size_t length)
{
    // One write may take fewer bytes than asked: if 60 of 100 are accepted, the next round offers
    // the remaining 40. An interrupted call is repeated, and a result of zero counts as failure so
    // the loop cannot spin forever.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace

// --- The program's links -----------------------------------------------------------------

void SnapLinks::AddDecodedFrameObserver(uint32_t playHandle, CDecodedFrameObserver *observer)
{
    CAppPlayAndDisplayStreamCtrl::Instance()->AddDecodedFrameObserver(playHandle, observer);
}

void SnapLinks::RemoveDecodedFrameObserver(uint32_t playHandle, CDecodedFrameObserver *observer)
{
    CAppPlayAndDisplayStreamCtrl::Instance()->RemoveDecodedFrameObserver(playHandle, observer);
}

SnapLinks &ProgramSnapLinks()
{
    // Created on the first call and never deleted, so the reference stays valid until the process
    // ends.
    static SnapLinks *links = new SnapLinks;
    return *links;
}

// --- The dialog ---------------------------------------------------------------------------

SnapImageDlg::SnapImageDlg(HWND owner, HINSTANCE instance, SnapLinks &links)
    : ModelDialog(owner, instance, kSize, kSize), m_links(&links)
{
    m_bindings.push_back(BindUISlot(UIMSG_SNAP_FRAME_READY, this, &SnapImageDlg::slot_frameReady));
}

SnapImageDlg::~SnapImageDlg()
{
    // OnFrame performs the same exchange, so the observer is removed by whichever comes first and
    // not twice.
    if (m_observing.exchange(false))
        m_links->RemoveDecodedFrameObserver(m_playHandle, this);
    DetachAll();
    m_bindings.clear();
    {
        // A frame may have been stored whose message was never handled; its reference is given
        // back here.
        CAutoLock guard(&m_lock);
        if (m_held)
            m_held->Release();
        m_held = nullptr;
    }
    ClearButtons();
    m_previewButton.reset();
    m_ok.reset();
    m_cancel.reset();
    m_browse.reset();
    m_pathCaption.Destroy();
    m_pathField.Destroy();
    // The preview button was handed this bitmap, so the bitmap is deleted only after the button is
    // gone.
    if (m_preview)
        DeleteObject(m_preview);
}

void SnapImageDlg::InitControls()
{
    InitFrame();
    const int w = m_width, h = m_height;
    const auto makeButton = [&](int id, int x, int y, int width, int height, const char *caption) {
        auto button = std::make_unique<ImageButton>();
        button->Create(m_hwnd, m_instance, id, x, y, width, height, 22, 0);
        // The preview button passes no caption and stays without a background until
        // slot_frameReady gives it the picture.
        if (caption) {
            button->LoadPicture("./image/bg.png", kSnapButtonBackground);
            button->SetCaption(Text(caption));
        }
        AddButton(button.get());
        return button;
    };
    m_previewButton = makeButton(kPreviewId, 20, 50, w - 40, h - 160, nullptr);
    m_ok = makeButton(kOkId, w - 180, h - 60, 60, 30, "IDCS_OK");
    m_cancel = makeButton(kCancelId, w - 100, h - 60, 60, 30, "IDCS_CANCEL");
    m_pathCaption.Create(30, m_hwnd, m_instance, 20, h - 100, 80, 10000, Text("IDCS_BACKUP_PATH").c_str(), 22,
                         SS_RIGHT);
    // The field runs from x 120 to w - 110, which leaves 10 pixels before the browse button at w -
    // 100.
    m_pathField.Create(30, m_hwnd, m_instance, 120, h - 100, w - 230, 10001, plat::UserPicturesFolder().c_str(), 22, 0);
    m_browse = makeButton(kBrowseId, w - 100, h - 100, 60, 30, "IDCS_BROWSE");
}

void SnapImageDlg::Observe(uint32_t playHandle, uint32_t channelNode)
{
    // The members are set before registering, because a frame can arrive before the call returns
    // and OnFrame reads the handle and the observing flag.
    m_playHandle = playHandle;
    m_channelNode = channelNode;
    m_observing = true;
    m_links->AddDecodedFrameObserver(playHandle, this);
}

std::string SnapImageDlg::GetFolder()
{
    // The zeroed buffer makes the result an empty string when the field has no window, which
    // SaveBitmap treats as no folder chosen.
    char text[TextLabel::kTextSize] = {};
    if (m_pathField.hwnd)
        m_pathField.GetText(text);
    return text;
}

void SnapImageDlg::SetFolder(const std::string &folder)
{
    if (m_pathField.hwnd)
        m_pathField.SetText(folder.c_str());
}

void SnapImageDlg::Close()
{
    if (m_hwnd && IsWindow(m_hwnd))
        SendMessageA(m_hwnd, WM_CLOSE, 0, 0);
}

void SnapImageDlg::Browse()
{
    std::string folder;
    ChooseFolder(m_hwnd, &folder, GetFolder());
    SetFolder(folder);
}

void SnapImageDlg::OnCommand(HWND, int id, int)
{
    switch (id) {
    case kOkId:
        switch (SaveBitmap()) {
        case SaveResult::Saved:
        case SaveResult::GiveUp:
            Close();
            break;
        // These failures concern the folder, so the folder chooser opens and the dialog stays for
        // another OK.
        case SaveResult::NoFolder:
        case SaveResult::CannotWrite:
        case SaveResult::NamesTaken:
            Browse();
            break;
        // The dialog stays open, since the frame may still arrive.
        case SaveResult::NoPicture:
            break;
        }
        break;
    case kBrowseId:
        Browse();
        break;
    case kCancelId:
    case kTitleCloseId:
        Close();
        break;
    default:
        break;
    }
}

// --- The picture ---------------------------------------------------------------------------

void SnapImageDlg::OnNotify(CDecodeFrameData *picture, CSyncObservable<CDecodeFrameData *> *)
{
    OnFrame(picture);
}

void SnapImageDlg::OnFrame(CDecodeFrameData *picture)
{
    // Unsuitable frames are turned away before m_taken is set; otherwise an audio frame would use
    // up the single capture.
    if (!picture || picture->kind != DECODE_FRAME_VIDEO || !picture->Bytes())
        return;
    // Only the first picture counts; one in flight behind it is dropped.
    if (m_taken.exchange(true))
        return;
    if (m_observing.exchange(false))
        m_links->RemoveDecodedFrameObserver(m_playHandle, this);
    auto *copy = new CDecodeFrameData(picture->Bytes(), picture->GetLength(), true);
    // This reference belongs to the dialog and is released by slot_frameReady or, if the message
    // is never handled, by the destructor.
    copy->AddRef();
    // The constructor received only the bytes, so the descriptive fields the later conversion and
    // file name depend on are carried over separately.
    copy->streamId = picture->streamId;
    copy->kind = picture->kind;
    copy->time = picture->time;
    copy->pictureHeader = picture->pictureHeader;
    {
        CAutoLock guard(&m_lock);
        if (m_held) {
            CShareManager::ReportAssert(kSnapImageDlgSource, "ASSERT", kHeldAgainLine);
            m_held->Release();
        }
        m_held = copy;
    }
    // Posted after m_held is set, so the slot finds the frame waiting.
    PostUIMessage(m_hwnd, UIMSG_SNAP_FRAME_READY);
}

void SnapImageDlg::slot_frameReady()
{
    CDecodeFrameData *held = nullptr;
    {
        CAutoLock guard(&m_lock);
        // Swapping with null moves the reference out under the lock, so the destructor cannot
        // release it as well and the slow conversion runs unlocked.
        std::swap(held, m_held);
    }
    if (!held)
        return;
    m_time = held->time;
    _media_picture_info info{held->Width(), held->Height(), held->time, held->Format()};
    const auto *data = reinterpret_cast<const BYTE *>(held->Bytes());
    const int length = int(held->GetLength());
    BITMAPINFOHEADER header{};
    int size = 0;
    // The first call has no output buffer and only yields the size; the second one fills the rows.
    YUVConvertToBMP(&header, data, length, &info, nullptr, &size);
    // A negative size is raised to zero, since as a size_t it would become an enormous allocation.
    std::vector<BYTE> rows(size_t(std::max(size, 0)));
    const bool converted = size > 0 && YUVConvertToBMP(&header, data, length, &info, rows.data(), &size);
    // The frame is kept until here because data points into its bytes during both conversion
    // calls.
    held->Release();
    if (!converted)
        return;
    // The conversion's rows are width x 3 bytes; a bitmap's rows end on 4 bytes.
    const size_t packed = size_t(header.biWidth) * 3;
    // For a width of 1918, packed is 5754 and stride 5756, so each row ends in two zero bytes.
    const size_t stride = (packed + 3) & ~size_t(3);
    // A negative height in a bitmap header marks top-down rows; the row count is its absolute
    // value.
    const size_t height = size_t(std::abs(header.biHeight));
    std::vector<BYTE> padded(stride * height);
    for (size_t y = 0; y < height; ++y)
        std::memcpy(&padded[y * stride], &rows[y * packed], packed);
    header.biSizeImage = DWORD(padded.size());
    HDC screen = GetDC(nullptr);
    BITMAPINFO bitmapInfo{};
    bitmapInfo.bmiHeader = header;
    HBITMAP bitmap = CreateDIBitmap(screen, &header, CBM_INIT, padded.data(), &bitmapInfo, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (!bitmap)
        return;
    // The old preview is deleted only once the new bitmap exists, so a failed conversion leaves
    // the earlier one usable.
    if (m_preview)
        DeleteObject(m_preview);
    m_preview = bitmap;
    if (m_previewButton) {
        m_previewButton->SetPicture(m_preview, kSnapButtonBackground);
        m_previewButton->Redraw();
    }
    if (m_hwnd)
        InvalidateRect(m_hwnd, nullptr, TRUE);
}

// --- Saving ----------------------------------------------------------------------------------

int SnapImageDlg::FileBitsPerPixel()
{
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    DeleteDC(screen);
    // No palette files: 16 bits and below are written as 24.
    return bits > 24 ? 32 : 24;
}

std::string SnapImageDlg::SafeFileName(const std::string &name)
{
    std::string out = name;
    // A name made only of dots could mean a directory, so ".." becomes "__" while "v1.2" keeps its
    // dot. An empty name also counts as only dots but has nothing to replace and stays empty.
    const bool onlyDots = out.find_first_not_of('.') == std::string::npos;
    for (char &c : out) {
        // The cast keeps bytes above 0x7F, as in UTF-8 text, from comparing as negative and being
        // replaced as control characters.
        if (onlyDots || c == '/' || c == '\\' || (unsigned char)(c) < 0x20 || c == 0x7F)
            c = '_';
    }
    return out;
}

std::string SnapImageDlg::MakeFileName(const std::string &folder, int n) const
{
    std::string name;
    ReadChannelName(m_channelNode, &name);
    // The frame time counts 100-nanosecond steps; after subtracting the 1970 offset, dividing by
    // ten million gives whole seconds and drops the fraction.
    const int64_t utc = (m_time - int64_t(kFileTimeOf1970)) / 10000000;
    const PDateTime t = PDateTime::FromUtcSeconds(utc);
    char time[32];
    std::snprintf(time, sizeof time, "%.4d%.2d%.2d%.2d%.2d%.2d", t.GetDate().GetYear(), t.GetDate().GetMonth(),
                  t.GetDate().GetDay(), t.GetTime().GetHour(), t.GetTime().GetMinute(), t.GetTime().GetSecond());
    char number[16] = "";
    // The first attempt has no number. Folder "/p", name "Door" and n = 2 give a path like
    // "/p/Door_20240301081500(2).bmp".
    if (n > 0)
        std::snprintf(number, sizeof number, "(%d)", n);
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path.append("/");
    path.append(SafeFileName(name)).append("_").append(time).append(number).append(".bmp");
    return path;
}

SnapImageDlg::SaveResult SnapImageDlg::SaveBitmap()
{
    if (!m_preview) {
        Ask(Text("IDCS_SNAP_NO_PICTURE"));
        return SaveResult::NoPicture;
    }
    const std::string folder = GetFolder();
    if (folder.empty()) {
        if (Helper::CenterMessageBox(0, Text("IDCS_RESELECTPATH").c_str(), "", MB_OKCANCEL) != IDOK) {
            m_done = true;
            return SaveResult::GiveUp;
        }
        return SaveResult::NoFolder;
    }

    // The preview's pixels at the file's depth.
    BITMAP shape{};
    GetObjectA(m_preview, sizeof shape, &shape);
    const int bits = FileBitsPerPixel();
    BITMAPINFO info{};
    BITMAPINFOHEADER &h = info.bmiHeader;
    h.biSize = kInfoHeaderSize;
    h.biWidth = shape.bmWidth;
    // The positive height requests bottom-up rows, the usual order in a bitmap file.
    h.biHeight = shape.bmHeight;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biCompression = BI_RGB;
    // Rows are rounded up to whole 32-bit units: 1918 pixels at 24 bits are 46032 bits, which take
    // 1439 units or 5756 bytes.
    const uint32_t pixelSize = uint32_t(shape.bmHeight) * ((uint32_t(shape.bmWidth) * bits + 31) / 32) * 4;
    std::vector<uint8_t> pixels(pixelSize);
    HDC screen = GetDC(nullptr);
    HPALETTE old = SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    RealizePalette(screen);
    GetDIBits(screen, m_preview, 0, UINT(shape.bmHeight), pixels.data(), &info, DIB_RGB_COLORS);
    if (old)
        SelectPalette(screen, old, FALSE);
    ReleaseDC(nullptr, screen);

    const std::vector<uint8_t> file = BmpFileBytes(h.biWidth, h.biHeight, WORD(bits), pixels.data(), pixels.size());

    // Each name is claimed exclusively, so no file is ever overwritten.
    for (int n = 0; n <= kMaxNumber; ++n) {
        const std::string path = MakeFileName(folder, n);
        // O_EXCL makes the existence test and the creation one step, so another process cannot
        // slip in a file of the same name between them.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only a taken name leads to the next number; any other error would repeat for each name,
        // so it ends the loop below.
        if (fd < 0 && errno == EEXIST)
            continue;
        bool written = fd >= 0 && WriteAll(fd, file.data(), file.size());
        if (fd >= 0) {
            // close stands first in the condition so that it runs even after a failed write, and
            // its own failure also counts as not written.
            written = ::close(fd) == 0 && written;
            // The file was created by this call, so removing the incomplete one cannot hit an
            // older picture.
            if (!written)
                ::unlink(path.c_str());
        }
        if (!written) {
            Ask(PathText("IDCS_SNAP_SAVE_FAILED", folder));
            return SaveResult::CannotWrite;
        }
        m_savedPath = path;
        m_done = true;
        return SaveResult::Saved;
    }
    // Reached only when every name from the plain one up to number kMaxNumber already exists.
    Ask(PathText("IDCS_SNAP_NAMES_TAKEN", folder));
    return SaveResult::NamesTaken;
}

bool OpenSnapImage(uint32_t playHandle, uint32_t channelNode)
{
    return OpenDialog<SnapImageDlg>([&](SnapImageDlg &dialog) { dialog.Observe(playHandle, channelNode); },
                                    GetMainWindow(), GetMainInstance());
}
