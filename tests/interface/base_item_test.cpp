// The widget base: border lines at their pixels, setters that move no
// window, the button list and its drawing, showing and hiding.
#include "interface/ui_test_support.h"

#include "interface/controls/base_item.h"
#include "interface/controls/image_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace base_item_test {

using namespace uitest;

namespace {

// Reaches the border windows.
class Item : public BaseItem {
public:
    // The index runs left, top, right, bottom, the order the expected places in the test below are
    // listed in. It is not checked, so callers keep to 0 to 3.
    HWND Border(int i) const
    {
        const HWND lines[4] = {m_borderLeft, m_borderTop, m_borderRight, m_borderBottom};
        return lines[i];
    }
};

std::string Text(const ItemRect &r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// Records its drawing and its end.
class LoggedButton : public ImageButton {
public:
    LoggedButton(std::string name, HWND window, std::string *log) : m_name(std::move(name)), m_log(log)
    {
        // The button takes a window the test has made instead of creating one, so two buttons can
        // share a window, as a and c do below.
        m_hwnd = window;
    }
    // This body runs before the base destructor, so the base part finds a null handle and not the
    // test's window.
    ~LoggedButton() override
    {
        *m_log += "~" + m_name + " ";
        m_hwnd = nullptr; // the window is the test's
    }
    void Draw(const DRAWITEMSTRUCT *) override { *m_log += m_name + " "; }

private:
    std::string m_name;
    std::string *m_log;
};

} // namespace

// With a size of 100 by 50 the left line starts at y 1 and is 49 high, and the right line stands
// at x 99, the last column. At 1 by 1 the same sums give a left line of height 0 and a top line of
// width 0, which must come out as 0 and not as negative sizes.
TEST(UIBaseItem, BordersLieOnTheEdgesOfTheCurrentSize)
{
    wintest::TestWindow parent;
    HWND window = wintest::Make(parent, WS_POPUP | WS_VISIBLE, 10, 10, 300, 200);
    Item item;
    item.SetHwnd(window);
    // The size differs from the window's 300 by 200, so the places below show that the lines
    // follow the item's stored size.
    item.SetSize(100, 50);
    item.CreateBorder();
    // Left, top, right, bottom.
    const char *big[4] = {"0,1,1,49", "1,1,99,1", "99,1,1,50", "1,49,100,1"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(IsWindow(item.Border(i)));
        EXPECT_EQ(GetWindowLongA(item.Border(i), GWL_ID), 10001);
        EXPECT_EQ(PlaceInParent(item.Border(i)), big[i]) << i;
    }
    item.SetSize(1, 1);
    item.MoveBorder();
    const char *tiny[4] = {"0,1,1,0", "1,1,0,1", "0,1,1,1", "1,0,1,1"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PlaceInParent(item.Border(i)), tiny[i]) << i;
    DestroyWindow(window);
}

TEST(UIBaseItem, SettersStoreAndMoveNoWindow)
{
    wintest::TestWindow parent, child;
    HWND top = wintest::Make(parent, WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
    HWND own = wintest::Make(child, WS_CHILD | WS_VISIBLE, 20, 30, 100, 50, top);
    Item item;
    EXPECT_EQ(Text(item.GetRect()), "0,0,0,0");
    EXPECT_EQ(item.GetUserValue(), 0u);
    item.SetUserValue(7);
    EXPECT_EQ(item.GetUserValue(), 7u);
    item.SetHwnd(own);
    item.SetParent(top);
    item.SetRect(1, 2, 3, 4);
    EXPECT_EQ(Text(item.GetRect()), "1,2,3,4");
    item.SetSize(70, 80);
    item.SetPos(5, 6);
    EXPECT_EQ(Text(item.GetRect()), "5,6,70,80");
    EXPECT_EQ(item.GetSize().cx, 70);
    EXPECT_EQ(item.GetSize().cy, 80);
    // The item now holds 5,6,70,80, yet the window is still where it was made: storing a rectangle
    // and moving the window are separate steps.
    EXPECT_EQ(PlaceInParent(own), "20,30,100,50");
    EXPECT_EQ(item.GetHwnd(), own);
    EXPECT_EQ(item.GetParent(), top);
    DestroyWindow(top);
}

TEST(UIBaseItem, DrawsEveryListedButtonOfTheItemWindowInOrderAndOwnsThem)
{
    wintest::TestWindow parent;
    HWND top = wintest::Make(parent, WS_POPUP, 0, 0, 100, 100);
    wintest::TestWindow w1, w2;
    HWND one = wintest::Make(w1, WS_CHILD, 0, 0, 10, 10, top, 1);
    HWND two = wintest::Make(w2, WS_CHILD, 20, 0, 10, 10, top, 2);
    // The log is declared before the buttons and outlives them, since their destructors write to
    // it through a plain pointer.
    std::string log;
    {
        // This button shares the window of a and c but is never added. It is declared outside the
        // item's scope, so its "~s " may appear only after the item has gone.
        LoggedButton stranger("s", one, &log);
        {
            Item item;
            // The item owns the button from here on; the plain pointer is good until RemoveButton
            // deletes what it points to.
            LoggedButton *a = item.AddButton(std::make_unique<LoggedButton>("a", one, &log));
            item.AddButton(std::make_unique<LoggedButton>("b", two, &log));
            item.AddButton(std::make_unique<LoggedButton>("c", one, &log));
            EXPECT_EQ(item.AddButton(std::unique_ptr<LoggedButton>()), nullptr); // not listed
            EXPECT_EQ(item.GetButtons().size(), 3u);
            DRAWITEMSTRUCT dis{};
            dis.hwndItem = one;
            item.OnDrawItem(&dis);
            // Button b is missing because its window is another one; the rest draw in the order
            // they were added.
            EXPECT_EQ(log, "a c ");
            log.clear();
            item.RemoveButton(a); // deleted at once
            EXPECT_EQ(log, "~a ");
            log.clear();
            item.OnDrawItem(&dis);
            EXPECT_EQ(log, "c ");
            log.clear();
            item.RemoveButton(&stranger); // not listed: left alone
            dis.hwndItem = top;           // no button there
            item.OnDrawItem(&dis);
            item.OnDrawItem(nullptr);
            // One empty log answers for three calls: removing an unlisted button, drawing for a
            // window without buttons, and drawing with no structure.
            EXPECT_EQ(log, "");
            item.DeleteButtons();
            EXPECT_EQ(log, "~b ~c ");
            log.clear();
            dis.hwndItem = two;
            item.OnDrawItem(&dis);
            EXPECT_EQ(log, "");
            item.AddButton(std::make_unique<LoggedButton>("d", one, &log));
        } // the item deletes what is left with it
        EXPECT_EQ(log, "~d ");
        log.clear();
    }
    EXPECT_EQ(log, "~s ");
    DestroyWindow(top);
}

TEST(UIBaseItem, HideAndShowTheOwnWindow)
{
    wintest::TestWindow parent;
    HWND own = wintest::Make(parent, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    Item item;
    item.SetHwnd(own);
    item.Hide();
    EXPECT_FALSE(IsWindowVisible(own));
    EXPECT_FALSE(item.IsVisible());
    item.Show();
    EXPECT_TRUE(IsWindowVisible(own));
    EXPECT_TRUE(item.IsVisible());
    DestroyWindow(own);
}

} // namespace base_item_test
