// The layout registry: registration order, duplicates, removal of the
// first entry only.
#include "interface/shell/ui_observer.h"

#include <gtest/gtest.h>

#include <string>

namespace ui_observer_test {

namespace {

class Logged : public UIObserver {
public:
    Logged(char name, std::string *log) : m_name(name), m_log(log) {}
    void OnLayout() override { *m_log += m_name; }

private:
    char m_name;
    std::string *m_log;
};

} // namespace

TEST(UIObserverRegistry, LaysOutEachEntryInRegistrationOrder)
{
    std::string log;
    Logged a('a', &log), b('b', &log);
    a.UnregisterAll();
    a.Register(&a);
    b.Register(&b);
    a.Register(&b); // any object reaches the one registry; twice is twice
    UIObserver::LayoutObservers();
    EXPECT_EQ(log, "abb");
    log.clear();
    a.Unregister(&b); // the first entry only
    UIObserver::LayoutObservers();
    EXPECT_EQ(log, "ab");
    log.clear();
    b.Unregister(&a);
    b.Unregister(&a); // absent: nothing
    UIObserver::LayoutObservers();
    EXPECT_EQ(log, "b");
    log.clear();
    a.UnregisterAll();
    UIObserver::LayoutObservers();
    EXPECT_EQ(log, "");
}

} // namespace ui_observer_test
