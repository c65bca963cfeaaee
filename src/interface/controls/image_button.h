// Picture buttons. Every button is a PNG picture flattened over the colour
// of the strip it sits on, with an optional caption and tooltip. From each
// picture three bitmaps are made once: normal, hover (the picture's shape
// in the highlight colour) and disabled (the picture dimmed toward the
// background).
//
// `ImageButton` is an owner-drawn "Button" whose parent routes WM_DRAWITEM
// to `Draw` and hears its clicks as BN_CLICKED. `ImageButtonEx` has the
// window class "CustButton" of its own: its procedure finds the button in
// the process-wide list below and lets `WndProc` answer; the button paints
// itself, lights up under the mouse, shows its tooltip after a rest and
// posts WM_COMMAND to its notify window when released. UI thread only,
// except the list, which has its own lock.
#pragma once

#include "common/critical_section.h"
#include "platform/win/win32.h"

#include <string>

class ImageButton {
public:
    static constexpr COLORREF kHighlightColour = 0xD2BA40;
    static constexpr COLORREF kCaptionColour = 0xC8C8C8;
    // A caption on a filled shape (the plates of the text buttons).
    static constexpr COLORREF kFilledCaptionColour = 0xFFFFFF;
    // Disabled pixel = (F x 150 + picture x 105) / 255 per channel, where F
    // is the background plus one per channel (modulo 256).
    static constexpr int kDimBackgroundWeight = 150;
    static constexpr int kDimPictureWeight = 105;
    static constexpr int kDimDivisor = 255;
    // The rest before WM_MOUSEHOVER when the button has no tooltip window.
    static constexpr DWORD kHoverTimeMs = 500;

    ImageButton();
    // Deletes its bitmaps and font and destroys its window.
    virtual ~ImageButton();
    ImageButton(const ImageButton &) = delete;
    ImageButton &operator=(const ImageButton &) = delete;

    // An owner-drawn "Button" child with the control id; the caption font
    // is made at fontHeight. Answers the new window (null on failure).
    virtual HWND Create(HWND parent, HINSTANCE instance, int id, int x, int y, int width, int height,
                        int fontHeight, DWORD extraStyle);
    // The procedure of an `ImageButtonEx`'s window; a plain button answers 0.
    virtual LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Loads a PNG (a Windows-style data path such as "./image/close.png" or
    // an absolute one) flattened over background and derives the hover and
    // disabled bitmaps. A picture that cannot be read leaves the button
    // without one (it then draws its caption, or without a caption its
    // stand-in name), writes one trace line naming the file (once a file)
    // and is kept for TellMissingPictures. True when the button has a
    // picture afterwards.
    bool LoadPicture(const char *path, COLORREF background);
    // Tells the user once a process, in a message box naming the first and
    // the log that names them all, that pictures could not be read (the
    // buttons show their names); nothing when none was missing. Run after
    // the program's start and when a dialog opens.
    static void TellMissingPictures();
    // For tests: forgets what was missing and whether it was told.
    static void ForgetMissingPictures();
    // The same from a bitmap the caller keeps (a snapshot's preview): the
    // button takes a copy as its normal picture. False for a bitmap that
    // cannot be read; the button is then without a picture.
    bool SetPicture(HBITMAP picture, COLORREF background);

    // Draws the button into the item's device context at the item
    // rectangle's corner, stretched to the button's size: disabled picture
    // (the normal one when there is none) when disabled, else the hover
    // picture under the mouse or while highlighted, else the normal one;
    // then the caption. Without a picture it draws the caption alone, or
    // without a caption the stand-in name.
    // Virtual for the tests that watch who draws.
    virtual void Draw(const DRAWITEMSTRUCT *item);

    // Replaces the caption; the button is not redrawn.
    void SetCaption(const std::string &caption);
    // Replaces the tooltip text; a non-empty text makes the tooltip afresh.
    // An empty one leaves an existing tooltip as it is.
    void SetToolTip(const std::string &text);
    // Makes the tooltip window with the button as its tool when there is
    // none, and shows the tip at once while the mouse is over the button.
    void CreateToolTip();
    // Hides and destroys the tooltip window.
    void RemoveToolTip();

    // A disabled button loses its highlight.
    void SetEnabled(bool enabled);
    // Drawn like hover while set (a pressed toggle, a selected item).
    void SetHighlight(bool highlighted);
    void Redraw();
    void Show();
    void Hide();

    HWND GetHwnd() const { return m_hwnd; }
    int GetId() const { return m_id; }
    HWND GetToolTipWindow() const { return m_toolTip; }
    const std::string &GetToolTip() const { return m_toolTipText; }
    const std::string &GetCaption() const { return m_caption; }
    bool IsEnabled() const { return m_enabled; }
    bool IsHighlighted() const { return m_highlighted; }
    bool IsVisible() const { return m_visible; }
    bool IsHover() const { return m_hoverFlag; }
    bool HasPicture() const { return m_normal != nullptr; }
    // The window that hears an `ImageButtonEx`'s clicks: the parent, unless
    // its owner names another (a time line's buttons tell its dialog).
    HWND GetNotifyWindow() const { return m_notify; }
    // What a button without its picture and caption shows in their place:
    // a plain symbol for the pictures that have one ("-" and "+" of the
    // jumps and the minimise button, "X" of close), else its tooltip's
    // initials ("Previous Frame" -> "PF") or a one-word tooltip's first two
    // letters ("Play" -> "Pl"), else the picture's first letter; the
    // tooltip says the name in full. Empty while the button has its
    // picture.
    std::string StandInName() const;
    void SetNotifyWindow(HWND notify) { m_notify = notify; }

protected:
    // Shared by both Create operations.
    HWND CreateButtonWindow(const char *className, HWND parent, HINSTANCE instance, int id, int x, int y,
                            int width, int height, int fontHeight, DWORD style);

    HWND m_parent = nullptr;
    HINSTANCE m_instance = nullptr;
    HWND m_hwnd = nullptr;
    HBITMAP m_normal = nullptr;
    int m_fontHeight = 0;
    HFONT m_font = nullptr;
    std::string m_caption;
    bool m_visible = true;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    int m_id = 0;
    bool m_tracking = false;
    HWND m_toolTip = nullptr;
    TOOLINFOA m_tool{};
    HBITMAP m_hover = nullptr;
    HBITMAP m_disabled = nullptr;
    bool m_hoverFlag = false;
    std::string m_toolTipText;
    bool m_enabled = true;
    bool m_highlighted = false;
    // The strip colour the pictures were made over, and whether the
    // picture's middle (under the caption) is part of its shape.
    COLORREF m_background = 0;
    bool m_filled = false;
    HWND m_notify = nullptr;
    // The file name of the picture that could not be read, without its
    // folder and extension; empty while the button has its picture.
    std::string m_missingPicture;
    // The stand-in name's smaller font, made when first drawn.
    HFONT m_standInFont = nullptr;

private:
    void DeletePictures();
    // Makes the hover and disabled bitmaps from the normal one.
    void DerivePictures(COLORREF background);
    // The caption's colour: over the strip kCaptionColour, highlighted
    // kHighlightColour; on a filled shape kFilledCaptionColour, highlighted
    // the strip colour.
    COLORREF CaptionColour() const;
    // Draws the text centred in the button's client rectangle.
    void DrawCentred(HDC dc, const std::string &text, HFONT font) const;
    void Invalidate();
};

class ImageButtonEx : public ImageButton {
public:
    ImageButtonEx() = default;
    // Leaves the process-wide list, then destroys its tooltip window.
    ~ImageButtonEx() override;

    // As ImageButton::Create on class "CustButton"; then joins the list.
    HWND Create(HWND parent, HINSTANCE instance, int id, int x, int y, int width, int height, int fontHeight,
                DWORD extraStyle) override;
    // Paints the button, tracks the mouse for the hover picture and the
    // tooltip, and on a left release over the enabled button posts
    // WM_COMMAND (id, code 0, own window) to the notify window. A release
    // after the pointer left the button posts nothing: the window layer
    // hands a release to the window that had the press, wherever the
    // pointer is, so the release point is checked here.
    LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HWND hwnd);
    void TrackMouse(HWND hwnd);
    void Released(HWND hwnd, LPARAM lParam);
};

// Every `ImageButtonEx` with a window, under one lock.
class ImageButtonExList {
public:
    static void Add(ImageButtonEx *button);
    static void Remove(ImageButtonEx *button);
    // The first listed button whose window is hwnd, or null.
    static ImageButtonEx *Find(HWND hwnd);
};
