#include "interface/shell/ui_observer.h"

#include "common/critical_section.h"

#include <algorithm>
#include <vector>

namespace {

struct ObserverRegistry {
    CCriticalSection lock;
    std::vector<UIObserver *> observers; // guarded by lock
};

// Never destroyed: panels of static objects may leave it at exit.
ObserverRegistry &Observers()
{
    static ObserverRegistry *registry = new ObserverRegistry;
    return *registry;
}

} // namespace

void UIObserver::Register(UIObserver *observer)
{
    ObserverRegistry &r = Observers();
    CAutoLock lock(&r.lock);
    r.observers.push_back(observer);
}

void UIObserver::Unregister(UIObserver *observer)
{
    ObserverRegistry &r = Observers();
    CAutoLock lock(&r.lock);
    auto it = std::find(r.observers.begin(), r.observers.end(), observer);
    if (it != r.observers.end())
        r.observers.erase(it);
}

void UIObserver::UnregisterAll()
{
    ObserverRegistry &r = Observers();
    CAutoLock lock(&r.lock);
    r.observers.clear();
}

void UIObserver::LayoutObservers()
{
    ObserverRegistry &r = Observers();
    CAutoLock lock(&r.lock);
    // By index: a relayout nested inside this one walks the same list, and
    // an observer that breaks the rule and leaves meanwhile ends the walk
    // early instead of leaving it on a dangling position.
    for (size_t i = 0; i < r.observers.size(); ++i) {
        if (UIObserver *observer = r.observers[i])
            observer->OnLayout();
    }
}
