// The control bar on Qt's offscreen platform, over the shell's main window:
// where its buttons stand, what each posts, its menus, and the pictures
// and states the play window sets.
#include "interface/windows/audio_volume_popup.h"
#include "interface/controls/image_button.h"
#include "interface/windows/play_ctrl_bar.h"
#include "interface/shell_fixture.h"
#include "interface/shell/ui_dispatcher.h"

#include "common/helper.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

namespace play_ctrl_bar_test {

namespace {

using namespace uitest;
typedef std::vector<std::string> Lines;

// Acts on the pop-up menu once it is open.
struct WhenMenuOpen : wintest::WhenShown {
    // It must be created before the command that opens the menu. The finder yields null until the
    // active pop-up is a QMenu, and that check is what makes the static_cast in the action valid.
    explicit WhenMenuOpen(std::function<void(QMenu *)> act)
        : WhenShown([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
                    [act](QWidget *menu) { act(static_cast<QMenu *>(menu)); })
    {
    }
};

// The checked items of a menu, by their texts.
std::vector<std::string> Checked(QMenu *menu)
{
    std::vector<std::string> out;
    for (QAction *a : menu->actions())
        if (a->isChecked())
            out.push_back(a->text().toStdString());
    return out;
}

class CtrlBarTest : public ShellTest {
protected:
    // The buttons are placed from the middle of the bar, so this width puts the centre at 500 and
    // the first button at 500 - 250 = 250.
    static constexpr int kWidth = 1000;

    void SetUp() override
    {
        ShellTest::SetUp();
        // These messages are logged by number alone. The handlers are in place before the bar is
        // created, and their bindings are kept in m_plain for the length of the test because the
        // lambdas use this object.
        for (UINT n : {UIMSG_PREV_FRAME, UIMSG_NEXT_FRAME, UIMSG_PLAY_PAUSE, UIMSG_REVERSE_PLAY, UIMSG_BACK_30S,
                       UIMSG_FORWARD_30S, UIMSG_EXPORT, UIMSG_CLIP, UIMSG_EVENT_LIST, UIMSG_FULL_SCREEN,
                       UIMSG_WATER_MARK})
            m_plain.push_back(RegisterUIHandler(n, [this, n] { m_seen.push_back(std::to_string(n)); }));
        bar = std::make_unique<PlayCtrlBar>(frame, main, nullptr, 0, 528, kWidth);
        bar->Create();
        // Its menus' choices come back through the main window's procedure.
        frame.SetPanels(&list, &play, bar.get(), &time, &zoom);
    }
    void TearDown() override
    {
        // The main window gets the fixture's own control bar back before this one is destroyed, so
        // it is never left with a pointer to a dead panel.
        frame.SetPanels(&list, &play, &ctrl, &time, &zoom);
        bar.reset();
        m_plain.clear();
        ShellTest::TearDown();
    }
    // Everything posted since, the slots' and the plain messages' in order
    // of each log.
    Lines Take()
    {
        // Messages are posted, not sent, so nothing is in the logs until the queue has been
        // drained.
        DrainPosted();
        Lines out = posted.Take();
        for (std::string &s : m_seen)
            out.push_back(std::move(s));
        // The strings were moved out but their elements remain, so without this the next call
        // would return empty lines.
        m_seen.clear();
        return out;
    }
    void Command(int id) { bar->OnCommand(WPARAM(id)); }
    static std::string Tip(const char *key) { return Helper::Instance().GetText(key); }

    // These three are logged with their argument, as in "1067 4" for a split into four, and Take
    // puts them ahead of the plain ones. Order between the two logs is therefore lost.
    SlotLog posted{UIMSG_SET_SPLIT, UIMSG_SET_SPEED, UIMSG_STOP_PLAY};
    std::unique_ptr<PlayCtrlBar> bar;

private:
    Lines m_seen;
    std::vector<UIBinding> m_plain;
};

TEST_F(CtrlBarTest, ButtonsStandCentredFromMinus250AndCreationPostsTheSplitOnce)
{
    EXPECT_EQ(Take(), (Lines{"1067 4"}));
    // The step is 40 except around the "30s" caption 5009, which stands 20 from the buttons on
    // either side.
    const std::vector<std::pair<int, int>> places = {
        {5001, 250}, {5002, 290}, {5003, 330}, {5004, 370}, {5005, 410}, {5006, 450}, {5007, 490}, {5008, 530},
        {5009, 550}, {5010, 570}, {5011, 610}, {5012, 650}, {5013, 690}, {5014, 730}, {5015, 770}, {5016, 810}};
    for (auto [id, x] : places)
        EXPECT_EQ(PlaceInParent(bar->GetButton(id)->GetHwnd()), std::to_string(x) + ",10,20,20") << id;
    // The list holds the sound-off picture before the sound-on one.
    std::vector<int> ids;
    for (ImageButton *b : bar->GetButtons())
        ids.push_back(b->GetId());
    // Id 5011 appears twice because the sound button is two pictures in one place. That makes 17
    // entries for 16 ids, so a position in this list is not an id offset after the tenth.
    EXPECT_EQ(ids, (std::vector<int>{5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010, 5011, 5011, 5012,
                                     5013, 5014, 5015, 5016}));
    EXPECT_EQ(bar->GetButtons()[10], bar->GetAudioPicture(false));
    EXPECT_EQ(bar->GetButton(5009)->GetCaption(), "30s");
    EXPECT_FALSE(bar->GetButton(5002)->IsEnabled());
    EXPECT_FALSE(bar->GetButton(5003)->IsEnabled());
    EXPECT_EQ(bar->GetSplitCount(), 4);
    EXPECT_EQ(bar->GetSpeedIndex(), 4);
}

TEST_F(CtrlBarTest, EachButtonPostsItsMessageAndStopResetsSpeedAndSplitInOrder)
{
    Take();
    const std::vector<std::pair<int, UINT>> posts = {{5002, 1055}, {5003, 1056}, {5004, 1058}, {5005, 1057},
                                                     {5008, 1060}, {5010, 1061}, {5012, 1063}, {5013, 1064},
                                                     {5014, 1065}, {5015, 1066}};
    // The commands for 5002 and 5003 post although both buttons are still disabled: OnCommand does
    // not look at the enabled state, which only holds back clicks on the button itself.
    for (auto [id, message] : posts) {
        Command(id);
        EXPECT_EQ(Take(), (Lines{std::to_string(message)})) << id;
    }
    Command(5009);
    EXPECT_EQ(Take(), Lines{});
    // Speed, split and frame step are moved off their defaults so that the reset by the stop
    // button can be seen; the messages this posts are dropped.
    bar->SelectSpeed(5066);
    bar->SetSplitButton(16);
    bar->SetFrameStepEnabled(true);
    Take();
    Command(5006);
    // Speed and split are reset before the stop is posted, so the receiver handles the stop last.
    EXPECT_EQ(Take(), (Lines{"1068 1", "1067 4", "1026 1"}));
    EXPECT_EQ(bar->GetSpeedIndex(), 4);
    EXPECT_EQ(bar->GetSplitCount(), 4);
    EXPECT_FALSE(bar->GetButton(5002)->IsEnabled());
}

TEST_F(CtrlBarTest, TheSpeedMenuPostsTheChosenSpeedAndChecksItTheNextTime)
{
    Take();
    std::vector<std::string> first, second;
    {
        WhenMenuOpen choose([&](QMenu *m) {
            first = Checked(m);
            ASSERT_EQ(m->actions().size(), 10);
            // The item's position is the speed index: 2 is a quarter of normal speed and is posted
            // as -4, while the default index 4 is "x1" and is posted as 1.
            EXPECT_EQ(m->actions()[2]->text().toStdString(), "x1/4");
            m->setActiveAction(m->actions()[2]);
            QTest::keyClick(m, Qt::Key_Return);
        });
        Command(5007);
    }
    EXPECT_EQ(first, (std::vector<std::string>{"x1"}));
    EXPECT_EQ(Take(), (Lines{"1068 -4"}));
    EXPECT_EQ(bar->GetSpeedIndex(), 2);
    {
        WhenMenuOpen close([&](QMenu *m) {
            second = Checked(m);
            m->close();
        });
        Command(5007);
    }
    EXPECT_EQ(second, (std::vector<std::string>{"x1/4"}));
    // Ids outside the ten items post the speed in force.
    bar->SelectSpeed(5070);
    EXPECT_EQ(Take(), (Lines{"1068 -4"}));
}

// Every item of both menus, chosen from the menu: the next time the menu
// opens it is the one item ticked.
TEST_F(CtrlBarTest, EachItemOfBothMenusIsTheOneTickedAfterItIsChosen)
{
    const struct {
        int button, items;
    } menus[] = {{PlayCtrlBar::kSpeedId, PlaySpeedTable::kCount}, {PlayCtrlBar::kSplitId, 4}};
    for (const auto &menu : menus)
        for (int item = 0; item < menu.items; ++item) {
            SCOPED_TRACE(testing::Message() << "button " << menu.button << " item " << item);
            // Both results live outside the lambdas, which fill them by reference while the menu
            // is open and are gone when the comparison is made.
            std::string chosen;
            std::vector<std::string> ticked;
            {
                WhenMenuOpen choose([&](QMenu *m) {
                    ASSERT_EQ(m->actions().size(), menu.items);
                    chosen = m->actions()[item]->text().toStdString();
                    m->setActiveAction(m->actions()[item]);
                    QTest::keyClick(m, Qt::Key_Return);
                });
                Command(menu.button);
            }
            Take();
            {
                // The second opening only reads the tick and closes without a choice, so it does
                // not alter the state under test.
                WhenMenuOpen look([&](QMenu *m) {
                    ticked = Checked(m);
                    m->close();
                });
                Command(menu.button);
            }
            EXPECT_EQ(ticked, std::vector<std::string>{chosen});
        }
}

TEST_F(CtrlBarTest, TheSplitMenuSetsTheCountItsPictureAndPostsIt)
{
    Take();
    std::vector<std::string> checked;
    {
        WhenMenuOpen choose([&](QMenu *m) {
            checked = Checked(m);
            // The third item stands for nine panes, so the posted value is the pane count and not
            // the item's position.
            m->setActiveAction(m->actions()[2]);
            QTest::keyClick(m, Qt::Key_Return);
        });
        Command(5001);
    }
    EXPECT_EQ(checked, (std::vector<std::string>{"4"}));
    EXPECT_EQ(Take(), (Lines{"1067 9"}));
    EXPECT_EQ(bar->GetSplitCount(), 9);
    // 5055..5059 post the split in force; other counts post but keep it.
    Command(5057);
    // A count without a menu item, such as 5, is passed on to the receiver, but the bar goes on
    // reporting 9, so the two can differ after this call.
    bar->SetSplitButton(5);
    EXPECT_EQ(Take(), (Lines{"1067 9", "1067 5"}));
    EXPECT_EQ(bar->GetSplitCount(), 9);
}

TEST_F(CtrlBarTest, PlayPicturesFollowTheBarStateAndStatesPastEightChangeNothing)
{
    struct Case {
        int state;
        const char *play, *reverse;
    };
    // Only two states show a pause picture: 1 on the play button and 4 on the reverse button. The
    // pictures are told apart by their tooltips.
    const Case cases[] = {{0, "IDCS_PLAY", "IDCS_PLAY_REWIND"}, {1, "IDCS_PAUSE", "IDCS_PLAY_REWIND"},
                          {2, "IDCS_PLAY", "IDCS_PLAY_REWIND"}, {4, "IDCS_PLAY", "IDCS_PAUSE"},
                          {5, "IDCS_PLAY", "IDCS_PLAY_REWIND"}, {8, "IDCS_PLAY", "IDCS_PLAY_REWIND"}};
    // If both texts were the same, for instance because neither was found, the comparisons below
    // would pass whatever picture was set.
    ASSERT_NE(Tip("IDCS_PAUSE"), Tip("IDCS_PLAY"));
    for (const Case &c : cases) {
        bar->SetPlayButtons(c.state);
        EXPECT_EQ(bar->GetButton(5005)->GetToolTip(), Tip(c.play)) << c.state;
        EXPECT_EQ(bar->GetButton(5004)->GetToolTip(), Tip(c.reverse)) << c.state;
    }
    // State 1 is the starting point because it shows the pause picture; a state out of range that
    // reset the buttons would turn it back to play.
    bar->SetPlayButtons(1);
    for (int state : {9, -1}) {
        bar->SetPlayButtons(state);
        EXPECT_EQ(bar->GetButton(5005)->GetToolTip(), Tip("IDCS_PAUSE")) << state;
    }
    bar->SetClipButton(true);
    EXPECT_EQ(bar->GetButton(5013)->GetToolTip(), Tip("IDCS_END_TIME"));
    bar->SetClipButton(false);
    EXPECT_EQ(bar->GetButton(5013)->GetToolTip(), Tip("IDCS_START_TIME"));
}

TEST_F(CtrlBarTest, OneSoundPictureShowsAtTheSoundPlaceAndFollowsTheLayout)
{
    ImageButton *on = bar->GetAudioPicture(true), *off = bar->GetAudioPicture(false);
    EXPECT_TRUE(off->IsVisible());
    EXPECT_FALSE(on->IsVisible());
    bar->SetAudioPictures(true);
    EXPECT_EQ(PlaceInParent(on->GetHwnd()), "610,10,20,20");
    // The hidden picture keeps its position and loses only its size, so the sound place can be
    // read from either picture.
    EXPECT_EQ(PlaceInParent(off->GetHwnd()), "610,10,0,0");
    EXPECT_TRUE(on->IsVisible());
    EXPECT_FALSE(off->IsVisible());
    EXPECT_EQ(bar->GetButton(5011), on);
    // A wider main window: the shown picture moves with the others.
    RECT client{};
    GetClientRect(main, &client);
    bar->OnLayout();
    const int width = int(client.right) - frame.GetPlayListSize().cx - 2;
    // The same offset as in the first layout, where 1000 / 2 + 110 gave 610; the neighbour 5012
    // follows 40 further on.
    const int soundX = width / 2 + 110;
    EXPECT_EQ(PlaceInParent(on->GetHwnd()), std::to_string(soundX) + ",10,20,20");
    EXPECT_EQ(PlaceInParent(bar->GetButton(5012)->GetHwnd()), std::to_string(soundX + 40) + ",10,20,20");
    EXPECT_EQ(PlaceInParent(bar->GetButton(5001)->GetHwnd()), std::to_string(width / 2 - 250) + ",10,20,20");
    EXPECT_EQ(PlaceInParent(bar->GetHwnd()),
              "0," + std::to_string(frame.GetPlayWindowSize().cy + 40) + "," + std::to_string(width) + ",40");
    // Switching after the layout shows that the picture hidden during it was moved too and doesn't
    // come back at the old 610.
    bar->SetAudioPictures(false);
    EXPECT_EQ(PlaceInParent(off->GetHwnd()), std::to_string(soundX) + ",10,20,20");
    EXPECT_EQ(PlaceInParent(on->GetHwnd()), std::to_string(soundX) + ",10,0,0");
}

TEST_F(CtrlBarTest, TheSoundButtonOpensThePopupAboveItAndClosesIt)
{
    popup.reset(); // the real pop-up instead of the shell's stand-in
    AudioVolumePopup &box = AudioVolumePopup::Instance();
    box.Create();
    RECT sound{};
    // Only the left and top of this rectangle are used, so it does not matter that the sound-on
    // picture is hidden and has no size.
    GetWindowRect(bar->GetAudioPicture(true)->GetHwnd(), &sound);
    Command(5011);
    EXPECT_TRUE(box.IsShown());
    RECT placed{};
    GetWindowRect(box.GetHwnd(), &placed);
    EXPECT_EQ(placed.left, sound.left - 50);
    EXPECT_EQ(placed.top, sound.top - 30);
    EXPECT_EQ(placed.right - placed.left, 140);
    Command(5011);
    EXPECT_FALSE(box.IsShown());
    // The pop-up is a shared instance that outlives the test, so its window has to be destroyed
    // here by hand.
    box.Destroy();
}

TEST_F(CtrlBarTest, TheWatermarkButtonTogglesItsHighlightAndTooltipAndPosts)
{
    Take();
    ImageButton *mark = bar->GetButton(5016);
    Command(5016);
    EXPECT_TRUE(mark->IsHighlighted());
    EXPECT_EQ(mark->GetToolTip(), Tip("IDCS_CANCEL_WATER_MARK"));
    Command(5016);
    EXPECT_FALSE(mark->IsHighlighted());
    EXPECT_EQ(mark->GetToolTip(), Tip("IDCS_VIEW_WATER_MARK"));
    // Switching on and switching off post the same message number; the highlight is what tells the
    // two apart on the bar.
    EXPECT_EQ(Take(), (Lines{"1128", "1128"}));
}

} // namespace

} // namespace play_ctrl_bar_test
