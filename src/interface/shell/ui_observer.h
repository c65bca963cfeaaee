// What must be laid out again when the main window changes size: every
// panel registers itself in one process-wide registry, and a relayout
// walks it in registration order while holding the registry's lock. The
// lock is re-entrant: a panel's move may size a window whose procedure
// relays out again, inside the walk, on the same thread.
#pragma once

class UIObserver {
public:
    UIObserver() = default;
    virtual ~UIObserver() = default;

    // These act on the one registry, whichever object they are called on.
    // Register appends (twice registered, laid out twice); Unregister
    // removes the first entry equal to the observer.
    virtual void Register(UIObserver *observer);
    virtual void Unregister(UIObserver *observer);
    virtual void UnregisterAll();
    // Recomputes and applies the observer's geometry from its parent's
    // current size. Must not register or unregister observers.
    virtual void OnLayout() = 0;

    // OnLayout of every registered observer, in registration order, with
    // the registry lock held.
    static void LayoutObservers();
};
