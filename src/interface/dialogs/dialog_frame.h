// What the two dialog bases share: the hidden window made over a disabled
// owner, the frame (centred on the owner, a dark title strip with the
// program's name), the modal loop and the end of a dialog's window. UI
// thread only.
#pragma once

#include "interface/controls/text_label.h"
#include "platform/win/win32.h"

#include <cstdint>
#include <list>
#include <memory>
#include <stack>

class ImageButton;

namespace dialog_frame {

constexpr int kTitleHeight = 40;
constexpr int kTitleId = 10001;
constexpr int kTitleFontHeight = 22;
// The program's name in the strip.
constexpr int kNameX = 5, kNameY = 5, kNameWidth = 50, kNameHeight = 30, kNameFontHeight = 24;
constexpr const char *kName = "KIVO";
// The close button, 25 pixels left of the right edge.
constexpr int kCloseId = 2004;
constexpr int kCloseFromRight = 25, kCloseY = 10, kCloseSize = 20, kCloseFontHeight = 22;
constexpr const char *kClosePicture = "./image/close.png";
constexpr COLORREF kStripColour = 0x323232;

// Disables the owner and makes the dialog's hidden pop-up of class cls at
// (0, 0) with the size. When the window cannot be made the owner is enabled
// again at once and the answer is null.
HWND CreateDialogWindow(const char *cls, const char *title, HWND owner, HINSTANCE instance, int width, int height);

// Where a dialog of that size is centred on the owner's rectangle: half of
// each extent rounded toward zero.
POINT CentreOn(const RECT &owner, int width, int height);

// Centres the window on its owner with the given size, then makes the title
// strip across its width and the program's name over it. Answers the
// window's width, which the close button is placed by.
int Frame(HWND hwnd, HWND owner, HINSTANCE instance, int width, int height, TextLabel *strip, TextLabel *name);

// Creates the close button at the right end of the strip (a window of width
// w) with its picture, and lists it among the dialog's buttons.
void MakeCloseButton(ImageButton *button, HWND hwnd, HINSTANCE instance, int w, std::list<ImageButton *> *buttons);

// Shows the window and dispatches every message of the thread until a
// quit; an error of the loop ends the process. Then the owner is enabled
// and brought forward.
void RunModal(HWND hwnd, HWND owner);

// Destroys a dialog's window outside its loop. Its WM_DESTROY ends the
// dialog's loop with a quit; with no loop of its own running, that quit
// would end whichever loop runs next (the program's), so it is taken back.
void DestroyOutsideLoop(HWND hwnd);

// The end of a dialog: its window destroyed where it still exists (outside
// any loop), the owner enabled where the dialog still holds it disabled,
// then the close button and the labels freed.
void End(HWND hwnd, HWND owner, bool ownerDisabled, std::unique_ptr<ImageButton> closeButton, TextLabel *strip,
         TextLabel *name);

// The button list and the value stack of both bases.
void RemoveFirst(std::list<ImageButton *> *buttons, ImageButton *button);
// Draws every listed button whose window is the item's.
void DrawListed(const std::list<ImageButton *> &buttons, const DRAWITEMSTRUCT *item);
// The value pushed last; popping an empty stack is reported and answers 0.
int32_t Pop(std::stack<int32_t> *values);

} // namespace dialog_frame
