// Relayout: the main frame walks the layout registry; a panel's move sizes
// a window of class "KIVO", whose procedure relays out again inside the
// walk. The nested walks end with every panel where the last size puts it.
#include "interface/shell_fixture.h"

#include "interface/shell/ui_shell.h"

namespace layout_test {

using namespace uitest;

namespace {

// Walks the registry as the real frame does, counting how deep walks nest.
class LayoutFrame : public MainFrame {
public:
    void OnLayout() override
    {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        ++walks;
        UIObserver::LayoutObservers();
        --depth;
    }
    int depth = 0, maxDepth = 0, walks = 0;
};

// Three columns between a 35-pixel title and a 40-pixel status strip.
class Column : public UIObserver, public BaseItem {
public:
    Column(HWND main, int index) : m_main(main), m_index(index) {}
    void OnLayout() override
    {
        RECT client{};
        GetClientRect(m_main, &client);
        const ItemRect r = Place(client.right, client.bottom);
        SetRect(r.x, r.y, r.width, r.height);
        MoveWindow(m_hwnd, r.x, r.y, r.width, r.height, TRUE);
    }
    ItemRect Place(int w, int h) const { return ItemRect{m_index * (w / 3), 35, w / 3, h - 75}; }

private:
    HWND m_main;
    int m_index;
};

std::string Text(const ItemRect &r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

} // namespace

TEST(UILayout, NestedRelayoutsEndWhereTheLastSizePutsThePanels)
{
    ResetWindowClasses();
    HWND main = CreateWindowExA(0, "KIVO", "", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr, nullptr, nullptr,
                                nullptr);
    LayoutFrame frame;
    frame.SetHwnd(main);
    SetMainFrame(&frame);
    std::vector<std::unique_ptr<Column>> columns;
    for (int i = 0; i < 3; ++i) {
        columns.push_back(std::make_unique<Column>(main, i));
        columns.back()->SetHwnd(CreateWindowExA(0, "KIVO", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main, nullptr,
                                                nullptr, nullptr));
        columns.back()->Register(columns.back().get());
    }
    for (auto [w, h] : {std::pair{1280, 800}, std::pair{1000, 700}}) {
        frame.walks = frame.maxDepth = 0;
        MoveWindow(main, 0, 0, w, h, TRUE);
        EXPECT_GE(frame.maxDepth, 2) << "no relayout nested inside another";
        EXPECT_LT(frame.walks, 20);
        for (const auto &c : columns) {
            EXPECT_EQ(PlaceInParent(c->GetHwnd()), Text(c->Place(w, h)));
            EXPECT_EQ(Text(c->GetRect()), Text(c->Place(w, h)));
        }
    }
    columns.front()->UnregisterAll();
    SetMainFrame(nullptr);
    DestroyWindow(main);
}

} // namespace layout_test
