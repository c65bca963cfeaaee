/*
 * Builds an ImageButton, gives it the shared plate picture and returns it to the caller, who owns
 * it.
 */
#include "interface/controls/dialog_button.h"

#include "common/helper.h"
#include "interface/controls/image_button.h"

namespace {

constexpr COLORREF kDialogButtonBackground = 0x323232;

} // namespace

std::unique_ptr<ImageButton> MakeDialogButton(HWND parent, HINSTANCE instance, int id, int x, int y,
                                              const char *captionKey, int width, int height)
{
    auto button = std::make_unique<ImageButton>();
    button->Create(parent, instance, id, x, y, width, height, 22, 0);
    button->LoadPicture("./image/bg.png", kDialogButtonBackground);
    // A null key leaves the caption empty; otherwise the key is looked up in the language table.
    if (captionKey)
        button->SetCaption(Helper::Instance().GetText(captionKey));
    return button;
}
