// One pane of the pane grid: a plain "static" child of the video area that
// a player draws its pictures into. The pane paints nothing itself; its
// control id gives it the dark strip colour until a picture arrives, and
// the layer lets its mouse input through to the video area beneath.
#pragma once

#include "interface/controls/base_item.h"

class CPictureDisplayStatic : public BaseItem {
public:
    // Every pane has the same control id.
    static constexpr int kControlId = 10001;
    static constexpr int kFirstSize = 120;

    // pane: the index it is made for; owner: the area it lies in.
    CPictureDisplayStatic(int pane, BaseItem *owner);
    // Destroys its window, when that still exists.
    ~CPictureDisplayStatic() override;

    // Makes the window, shown, at (0, 0) with the first size, in the
    // owner's window with the owner's instance. False when it could not.
    bool Create();
    // Moves the window to the stored rectangle, one pixel narrower than
    // stored, and shows it.
    virtual void Reposition();

    int GetPaneIndex() const { return m_pane; }
    BaseItem *GetOwner() const { return m_owner; }

private:
    int m_pane;
    BaseItem *m_owner;
};
