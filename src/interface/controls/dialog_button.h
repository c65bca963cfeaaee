// The text buttons of the dialogs: "./image/bg.png" on the title strips'
// colour with a language text as caption, font height 22.
#pragma once

#include "platform/win/win32.h"

#include <memory>

class ImageButton;

// A new button of width x height at (x, y).
std::unique_ptr<ImageButton> MakeDialogButton(HWND parent, HINSTANCE instance, int id, int x, int y,
                                              const char *captionKey, int width = 80, int height = 35);
