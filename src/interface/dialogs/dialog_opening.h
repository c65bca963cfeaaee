// The one way a dialog is opened: construct it, make it the current dialog
// (the current upper dialog for a ModelDialogUpper), InitControls, the
// opener's set-up, DoModal, destroy it and give the pointer back. Every
// opener goes through OpenDialog:
//
//   OpenDialog<DiskDialog>(NoDialogSetUp{});            // over the main window
//   OpenDialog<ByEventBackup>([&](ByEventBackup &d) { d.SetEvents(rows); },
//                             exportDialog->GetHwnd(), instance);
//
// The set-up may answer false to discard the dialog unshown. A dialog whose
// window could not be made is destroyed at once, its owner enabled, and
// never becomes current. UI thread only.
#pragma once

#include "interface/controls/image_button.h"
#include "interface/dialogs/model_dialog.h"
#include "interface/dialogs/model_dialog_upper.h"
#include "interface/shell/ui_shell.h"

#include <memory>
#include <type_traits>
#include <utility>

struct NoDialogSetUp {
    template <class Dialog> bool operator()(Dialog &) const { return true; }
};

// True when the dialog ran its loop.
template <class Dialog, class SetUp, class... Args> bool OpenDialog(SetUp &&setUp, Args &&...args)
{
    constexpr bool kUpper = std::is_base_of_v<ModelDialogUpper, Dialog>;
    static_assert(kUpper || std::is_base_of_v<ModelDialog, Dialog>, "a dialog of one of the two bases");
    const auto current = [] {
        if constexpr (kUpper)
            return GetCurrentUpperDialog();
        else
            return GetCurrentDialog();
    };
    const auto makeCurrent = [](auto *dialog) {
        if constexpr (kUpper)
            SetCurrentUpperDialog(dialog);
        else
            SetCurrentDialog(dialog);
    };

    auto dialog = std::make_unique<Dialog>(std::forward<Args>(args)...);
    if (!dialog->GetHwnd())
        return false;
    const auto previous = current();
    makeCurrent(dialog.get());
    dialog->InitControls();
    ImageButton::TellMissingPictures();
    bool show = true;
    if constexpr (std::is_void_v<decltype(setUp(*dialog))>)
        setUp(*dialog);
    else
        show = setUp(*dialog);
    if (show)
        dialog->DoModal();
    // Its destructor clears the pointer that names it.
    dialog.reset();
    if (!current())
        makeCurrent(previous);
    return show;
}
