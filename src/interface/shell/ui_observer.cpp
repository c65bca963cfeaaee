#include "interface/shell/ui_observer.h"

#include "common/callback_list.h"

namespace {

// Observers lay out with the registry's lock released: a relayout nested
// inside one walks the list again, and an observer that leaves meanwhile is
// skipped.
// Never destroyed: panels of static objects may leave it at exit.
CCallbackList<UIObserver> &Observers()
{
    static auto *registry = new CCallbackList<UIObserver>;
    return *registry;
}

} // namespace

void UIObserver::Register(UIObserver *observer)
{
    Observers().Add(observer);
}

void UIObserver::Unregister(UIObserver *observer)
{
    Observers().Remove(observer);
}

void UIObserver::UnregisterAll()
{
    Observers().TakeAll();
}

void UIObserver::LayoutObservers()
{
    Observers().ForEach([](UIObserver *observer) {
        if (observer)
            observer->OnLayout();
    });
}
