// The play window's work on single panes over the playback controller of
// the stream tests: selecting a pane with its frame and tool bar, panning a
// zoomed pane, single-pane view, the pane menu, sound, zoom, and the
// dialogs it asks for with what it hands them.
#include "play_window_support.h"

#include "interface/folder_answer.h"

#include "interface/controls/ctl_color.h"
#include "interface/dialogs/export_opening.h"
#include "interface/shell/local_day.h"
#include "interface/windows/play_window_dialogs.h"
#include "interface/windows/video_func_and_display_dlg.h"
#include "common/helper.h"
#include "streamctrl/hub/event_notify_code.h"
#include "support/test_support.h"

#include <filesystem>

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>

namespace play_window_panes_test {

namespace {

using namespace uitest;
typedef std::vector<std::string> Lines;

// Each dialog opener is replaced by one that writes its request as a line of text into opened, so
// a test can compare what was asked for, and in which order, with plain strings. The helpers below
// drive the window through its own handlers and read back panes, frame edges and posted
// selections.
class PaneWorkTest : public PlayWindowTest {
protected:
    void SetUp() override
    {
        PlayWindowTest::SetUp();
        SetSnapshotOpener([this](const SnapshotRequest &r) {
            opened.push_back("snapshot " + std::to_string(r.playHandle) + " " + std::to_string(r.node));
        });
        // A clip line reads position, clip start, then length/duration for each span, a bar and
        // the channels, as in "clip 1060 1000 5000/200 7000/300 |" followed by the ids.
        SetClipOpener([this](const ClipRequest &r) {
            std::string text = "clip " + std::to_string(r.position) + " " + std::to_string(r.clipStart);
            for (const ClipSpan &s : r.spans)
                text += " " + std::to_string(s.dataLength) + "/" + std::to_string(s.duration);
            opened.push_back(text + " |" + Ids(r.channels));
        });
        SetEventListOpener([this](const EventListRequest &r) {
            opened.push_back("events " + std::to_string(r.dayStart) + " " + std::to_string(r.dayEnd) + " |" +
                             Ids(r.channels));
        });
        SetExportOpener([this](const ExportRequest &r) {
            opened.push_back("export " + std::to_string(r.position) + " " + r.day.ToString() + " |" +
                             Ids(r.channels));
        });
    }
    void TearDown() override
    {
        // The openers are set outside the fixture and capture this. Left in place they would write
        // into opened after the fixture is gone, so they are cleared before the base class tears
        // down.
        SetSnapshotOpener(nullptr);
        SetClipOpener(nullptr);
        SetEventListOpener(nullptr);
        SetExportOpener(nullptr);
        PlayWindowTest::TearDown();
    }
    // A space goes before every id, so the text can follow the bar directly and an empty list adds
    // nothing.
    static std::string Ids(const ChannelIdList &ids)
    {
        std::string out;
        for (unsigned id : ids)
            out += " " + std::to_string(id);
        return out;
    }
    // Four channels playing from 1000, every pane active, the positions in.
    void PlayFour()
    {
        PlayFrom(4);
        // The pane states are set by hand here, and the frame time of the first stream then moves
        // the play position to 1000. The clip, export, event list and single-pane tests count on
        // that number.
        for (int pane = 0; pane < 4; ++pane)
            pc->SetPanePlaying(StreamOf(pane));
        play->slot_paneTime(Copy(NOTIFY_PANE_FRAME_TIME, StreamOf(0), 1000));
        Posted();
    }
    HWND Video() { return play->GetVideoArea()->GetHwnd(); }
    // The pane's rectangle (x, y, width, height in the video area).
    RECT PaneRect(int pane)
    {
        // GetPaneRect fills right and bottom with the width and the height, not with edges. The
        // right edge is therefore left + right, and the centre is left + right / 2.
        RECT r{};
        play->GetGrid()->GetPaneRect(pane, &r);
        return r;
    }
    // The screen point of a video-area point.
    POINT Screen(int x, int y)
    {
        POINT p{x, y};
        // Pane rectangles are in the video area's client coordinates, while the cursor and the
        // press point are in screen coordinates, so every point for a click passes through here.
        ClientToScreen(Video(), &p);
        return p;
    }
    void CursorAt(POINT screen) { QCursor::setPos(int(screen.x), int(screen.y)); }
    POINT PaneCentre(int pane)
    {
        const RECT r = PaneRect(pane);
        return Screen(int(r.left + r.right / 2), int(r.top + r.bottom / 2));
    }
    // A left press and release with the cursor at those screen points.
    void Click(POINT press, POINT release)
    {
        // The press is handed over as a point, but OnCommand gets none, so the cursor has to stand
        // at the release point before that call. The distance between the two points is the drag.
        CursorAt(press);
        play->OnVideoButtonDown(press);
        CursorAt(release);
        play->OnCommand(Video(), 0);
    }
    // Pressing and releasing at the same point makes a drag of zero, which leaves a plain
    // selection even on a zoomed pane.
    void ClickPane(int pane) { Click(PaneCentre(pane), PaneCentre(pane)); }
    // The selected channels posted (1032 has no receiver: read off the queue).
    std::vector<int> SelectedPosted()
    {
        std::vector<int> out;
        MSG msg;
        // The same message is given as both ends of the filter, so other posted messages stay in
        // the queue. Those found are removed, and a second call returns just the selections made
        // since.
        while (PeekMessageA(&msg, shell.main, UIMSG_SELECTED_CHANNEL, UIMSG_SELECTED_CHANNEL, PM_REMOVE)) {
            // The channel is read before the next line frees the payload it lies in. Whoever takes
            // the message off the queue this way has to free it, or the live payload count stays
            // up.
            out.push_back(int(*reinterpret_cast<unsigned *>(msg.wParam)));
            FreeUIPayload(msg.message, msg.wParam);
        }
        return out;
    }
    // "x,y,w,h" of a frame edge in the video area.
    std::string Edge(int n) { return PlaceInParent(play->GetFrame()[size_t(n)]); }
    // The list is handed over and left empty, so the next check sees only requests made after this
    // one.
    Lines Opened() { return std::exchange(opened, {}); }

    Lines opened;
};

// One click must reach the window, the grid, the frame, the tool bar and the main window alike.
// PlayFour puts channels 7 to 10 in panes 0 to 3, so pane 3 posts the node of channel 10, once.
TEST_F(PaneWorkTest, AClickSelectsAnActivePaneWithItsFrameToolBarAndChannel)
{
    PlayFour();
    ClickPane(3);
    EXPECT_EQ(play->GetSelectedPane(), 3);
    EXPECT_EQ(play->GetGrid()->GetSelectedPane(), 3);
    EXPECT_EQ(SelectedPosted(), (std::vector<int>{Node(10)}));
    const RECT r = PaneRect(3);
    const int x = int(r.left), y = int(r.top), w = int(r.right), h = int(r.bottom);
    auto place = [](int a, int b, int c, int d) {
        return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
    };
    // All edges are 2 pixels thick. For a pane at 10,10 of 100 by 80 they are 8,10,2,82 on the
    // left, 109,10,2,82 on the right, 10,8,101,2 on top and 10,90,101,2 below. The right edge thus
    // covers the pane's last pixel column.
    EXPECT_EQ(Edge(0), place(x - 2, y, 2, h + 2));
    EXPECT_EQ(Edge(1), place(x + w - 1, y, 2, h + 2));
    EXPECT_EQ(Edge(2), place(x, y - 2, w + 1, 2));
    EXPECT_EQ(Edge(3), place(x, y + h, w + 1, 2));
    VideoToolBar &tools = VideoToolBar::Instance();
    EXPECT_TRUE(tools.IsShown());
    const POINT corner = Screen(x, y);
    // The tool bar is centred across the pane and starts 25 pixels above its bottom. It is placed
    // in screen coordinates, hence the converted corner.
    EXPECT_EQ(tools.GetScreenPos().x, corner.x + (w - VideoToolBar::kWidth) / 2);
    EXPECT_EQ(tools.GetScreenPos().y, corner.y + h - 25);
    EXPECT_FALSE(tools.IsAudioOn());
    // A pane without a channel map entry posts -1.
    play->StopAll(false);
    Posted();
    SelectedPosted();
}

TEST_F(PaneWorkTest, AGapAPaneNotActiveOrAtItsEndChangesNoSelection)
{
    PlayFour();
    // Pane 1 is selected first and its message taken away, so the checks at the end show both that
    // the selection stayed and that the refused clicks posted nothing.
    ClickPane(1);
    SelectedPosted();
    const RECT r0 = PaneRect(0);
    // The gap right of pane 0.
    Click(Screen(int(r0.left + r0.right + 1), int(r0.top + 10)), Screen(int(r0.left + r0.right + 1), int(r0.top + 10)));
    pc->SetPaneEnd(StreamOf(2));
    ClickPane(2);
    pc->SetPaneNoData(StreamOf(3));
    ClickPane(3);
    EXPECT_EQ(play->GetSelectedPane(), 1);
    EXPECT_EQ(play->GetGrid()->GetSelectedPane(), 1);
    EXPECT_EQ(SelectedPosted(), std::vector<int>{});
    // A release on another window than the video area is no pane click.
    CursorAt(PaneCentre(0));
    // The cursor is over pane 0, which plays and could be selected. Only the window handle differs
    // from a real click, so the handle alone must decide here.
    play->OnCommand(play->GetHwnd(), 0);
    EXPECT_EQ(play->GetSelectedPane(), 1);
}

// After a seek (from the event list) to a time where panes 1-3 have no
// data, the frame and the tool bar mark one pane: the selected one when it
// plays, none when it has no data (the frame does not stay behind on it).
TEST_F(PaneWorkTest, AfterASeekTheFrameAndTheToolBarMarkTheSamePane)
{
    // The pane the frame's top edge lies over, -1 when hidden.
    const auto framed = [&] {
        // The top edge lies at the pane's left and 2 pixels above it, so its corner names the pane
        // exactly. An edge of no width counts as hidden even if its corner happens to match.
        RECT top{};
        GetWindowRect(play->GetFrame()[2], &top);
        for (int pane = 0; pane < 4; ++pane) {
            const RECT r = PaneRect(pane);
            const POINT corner = Screen(int(r.left), int(r.top) - 2);
            if (top.right > top.left && top.left == corner.x && top.top == corner.y)
                return pane;
        }
        return -1;
    };
    // The pane under the tool bar's middle (a screen point), -1 when hidden.
    const auto underToolBar = [&] {
        VideoToolBar &tools = VideoToolBar::Instance();
        // Both the tool bar's own flag and the system's view of its window must say shown.
        // Otherwise a bar that believes itself visible would pass.
        if (!tools.IsShown() || !IsWindowVisible(tools.GetHwnd()))
            return -1;
        RECT bar{};
        GetWindowRect(tools.GetHwnd(), &bar);
        // The middle is worked out on the screen and then converted, since the pane rectangles it
        // is compared with are in the video area.
        POINT middle{(bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2};
        ScreenToClient(Video(), &middle);
        for (int pane = 0; pane < 4; ++pane) {
            const RECT r = PaneRect(pane);
            if (middle.x >= r.left && middle.x < r.left + r.right && middle.y >= r.top && middle.y < r.top + r.bottom)
                return pane;
        }
        // A visible bar over no pane gives -2, which keeps a misplaced bar apart from a hidden
        // one; the test expects -1 for hidden.
        return -2;
    };
    // Pane 0 plays on after the seek and panes 1 to 3 fail. Selecting 0 must keep both marks on
    // pane 0, and selecting 1 must leave neither.
    for (int selected : {0, 1}) {
        SCOPED_TRACE(selected);
        Restart();
        PlayFour();
        ClickPane(selected);
        // Both probes must find the mark before the seek. Without this, a probe that finds nothing
        // at all would satisfy the -1 expected later.
        ASSERT_EQ(framed(), selected);
        ASSERT_EQ(underToolBar(), selected);
        play->Seek(1500);
        for (int pane = 1; pane < 4; ++pane)
            play->slot_taskFailed(Copy(NOTIFY_NO_RECORD_DATA, StreamOf(pane)));
        pc->SetPanePlaying(StreamOf(0));
        play->slot_paneTime(Copy(NOTIFY_PANE_FRAME_TIME, StreamOf(0), 1500));
        // A layout pass after the failures checks that placing things anew does not bring the
        // frame back round a pane without data.
        play->OnLayout();
        Posted();
        const int expected = selected == 0 ? 0 : -1;
        EXPECT_EQ(framed(), expected);
        EXPECT_EQ(underToolBar(), expected);
    }
}

TEST_F(PaneWorkTest, AHundredClicksLeaveNoPayload)
{
    PlayFour();
    // The count is taken after play has started, so payloads already alive then do not matter;
    // what the clicks add must be gone once the queue is drained.
    const long live = LiveUIPayloadCount();
    // The remainder walks through panes 0, 1, 2, 3 and round again, so each click lands on another
    // pane than the one before and no click merely repeats the selection.
    for (int n = 0; n < 100; ++n)
        ClickPane(n % 4);
    DrainPosted();
    EXPECT_EQ(LiveUIPayloadCount(), live);
}

TEST_F(PaneWorkTest, ADragOnAZoomedPanePansItByTheDragAndNotOtherwise)
{
    PlayFour();
    ClickPane(0);
    const POINT c = PaneCentre(0);
    // Earlier calls are dropped so that the next check speaks of this drag alone: the same 30
    // pixels must not touch the display region while the pane is at its normal size.
    port.ClearCalls();
    Click(c, POINT{c.x + 30, c.y});
    EXPECT_TRUE(port.Calls("SetDisplayRegion").empty());
    play->ZoomInPane();
    ASSERT_TRUE(play->IsZoomed());
    Click(c, POINT{c.x + 30, c.y});
    const Lines dragged = port.Calls("SetDisplayRegion");
    ASSERT_FALSE(dragged.empty());
    // The same pan asked of the controller directly shows the same region.
    ASSERT_TRUE(pc->ZoomAt(0, 30, 0));
    port.ClearCalls();
    ASSERT_TRUE(pc->ZoomAt(0, -30, 0));
    EXPECT_EQ(port.Calls("SetDisplayRegion").back(), dragged.back());
}

TEST_F(PaneWorkTest, TheCursorIsAHandOverAZoomedPaneAndAnArrowElsewhere)
{
    PlayFour();
    ClickPane(0);
    const HCURSOR hand = LoadCursorA(nullptr, IDC_HAND), arrow = LoadCursorA(nullptr, IDC_ARROW);
    const HCURSOR marker = LoadCursorA(nullptr, IDC_SIZEALL);
    const RECT r = PaneRect(0);
    const int right = int(r.left + r.right), bottom = int(r.top + r.bottom);
    // SetCursor returns the cursor it replaces. Setting a marker first and again afterwards
    // therefore yields what the mouse move set, and getting the marker back means that it set
    // none.
    auto shown = [&](int x, int y) {
        SetCursor(marker);
        play->OnVideoMouseMove(x, y);
        return SetCursor(marker);
    };
    EXPECT_EQ(shown(int(r.left) + 5, int(r.top) + 5), arrow);
    play->ZoomInPane();
    // The hand area includes both borders: left + width and top + height still give the hand, and
    // one pixel further in either direction gives the arrow.
    EXPECT_EQ(shown(int(r.left), int(r.top)), hand);
    EXPECT_EQ(shown(right, bottom), hand);
    EXPECT_EQ(shown(right + 1, bottom), arrow);
    EXPECT_EQ(shown(right, bottom + 1), arrow);
    // With the pane closed the move must leave the cursor alone, neither hand nor arrow, which
    // shows as the marker coming back.
    pc->ClosePane(0);
    EXPECT_EQ(shown(int(r.left) + 5, int(r.top) + 5), marker);
}

TEST_F(PaneWorkTest, ADoubleClickShowsOnePaneAloneAndTheNextBringsTheOthersBack)
{
    PlayFour();
    paneEvents.Clear();
    CursorAt(PaneCentre(2));
    play->OnVideoDoubleClick(Video());
    // The events come in pairs for panes 0, 1 and 3. None names pane 2, the one shown alone.
    EXPECT_EQ(paneEvents.Codes(), (Lines{"785:0", "772:0", "785:1", "772:1", "785:3", "772:3"}));
    EXPECT_TRUE(play->GetGrid()->IsSinglePaneView());
    EXPECT_EQ(play->GetGrid()->GetSinglePane(), 2);
    EXPECT_EQ(pc->singlePane, 2);
    EXPECT_EQ(pc->savedPaneCount, 4);
    // The pane shown alone keeps its number and its channel: it is still pane 2 with channel 9,
    // now as large as the video area, and does not become pane 0.
    EXPECT_EQ(Placed(), (std::map<int, int>{{2, 9}}));
    const RECT whole = PaneRect(2);
    EXPECT_EQ(whole.right, play->GetVideoArea()->GetSize().cx);
    EXPECT_EQ(whole.bottom, play->GetVideoArea()->GetSize().cy);
    // Back: the others open again at the play position.
    play->OnPaneDoubleClick(2);
    EXPECT_FALSE(play->GetGrid()->IsSinglePaneView());
    EXPECT_EQ(pc->singlePane, -1);
    EXPECT_EQ(play->GetGrid()->GetPaneCount(), 4);
    EXPECT_EQ(Placed(), (std::map<int, int>{{0, 7}, {1, 8}, {2, 9}, {3, 10}}));
    // The reopened panes start at the play position of 1000 that PlayFour set. Pane 2 is left out,
    // as it was not opened again.
    for (int pane : {0, 1, 3})
        EXPECT_EQ(Pane(pane).start, 1000u) << pane;
}

TEST_F(PaneWorkTest, ADoubleClickOnOnePaneOrOnAPaneThatCannotPlayShowsItsState)
{
    PlayFrom(1);
    // With a split of one there are no other panes to put away, so the double click must not enter
    // single-pane view.
    play->slot_setSplit(1);
    ASSERT_EQ(play->GetGrid()->GetPaneCount(), 1);
    CursorAt(PaneCentre(0));
    play->OnVideoDoubleClick(Video());
    EXPECT_FALSE(play->GetGrid()->IsSinglePaneView());
    struct Case {
        const char *what;
        int expected;
    };
    // "end" and "reverse end" prepare the pane in the same way; the play direction alone makes the
    // bar state 3 or 6.
    for (const Case c : {Case{"not open", 0}, Case{"end", 3}, Case{"reverse end", 6}, Case{"no data", 8}}) {
        SCOPED_TRACE(c.what);
        Restart();
        PlayFour();
        const std::string what = c.what;
        if (what == "not open")
            pc->ClosePane(2);
        else if (what == "no data")
            pc->SetPaneNoData(StreamOf(2));
        else
            pc->SetPaneEnd(StreamOf(2));
        // Play is turned round after the pane has been set to its end, and before the double click
        // that reads the direction.
        if (what == "reverse end")
            play->slot_reversePlay();
        play->OnPaneDoubleClick(2);
        EXPECT_EQ(play->GetBarState(), c.expected);
    }
}

// Previous and Next Frame step the one pane shown, paused forward: one pane
// of one, or a pane shown alone out of several.
TEST_F(PaneWorkTest, FrameStepsAreOfferedForOnePaneShownPaused)
{
    enum Shown { kOneOfOne, kFourPanes, kOneOfFour };
    // All twelve pairs of three layouts and four play states are listed. Steps are offered in just
    // two of them, paused forward with one pane in view, whether it is the only one or one out of
    // four.
    const struct {
        Shown shown;
        int state;
        bool steps;
    } cases[] = {
        {kOneOfOne, PlayWindow::kPlaying, false},  {kOneOfOne, PlayWindow::kPaused, true},
        {kOneOfOne, PlayWindow::kReverse, false},  {kOneOfOne, PlayWindow::kReversePaused, false},
        {kFourPanes, PlayWindow::kPlaying, false}, {kFourPanes, PlayWindow::kPaused, false},
        {kFourPanes, PlayWindow::kReverse, false}, {kFourPanes, PlayWindow::kReversePaused, false},
        {kOneOfFour, PlayWindow::kPlaying, false}, {kOneOfFour, PlayWindow::kPaused, true},
        {kOneOfFour, PlayWindow::kReverse, false}, {kOneOfFour, PlayWindow::kReversePaused, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "shown " << c.shown << ", state " << c.state);
        Restart();
        if (c.shown == kOneOfOne) {
            PlayFrom(1);
            play->slot_setSplit(1);
            // PlayFour marks its panes as playing itself; after a bare PlayFrom this has to be
            // done here.
            pc->SetPanePlaying(StreamOf(0));
            ASSERT_EQ(play->GetGrid()->GetPaneCount(), 1);
        } else {
            PlayFour();
        }
        if (c.shown == kOneOfFour) {
            play->OnPaneDoubleClick(2);
            ASSERT_TRUE(play->GetGrid()->IsSinglePaneView());
        }
        if (c.state == PlayWindow::kPaused)
            play->slot_playPause();
        // The first call turns forward play into reverse and the second pauses it, so kReverse
        // needs one, kReversePaused two, and the forward states none.
        for (int turn = 0; turn < (c.state == PlayWindow::kReverse ? 1 : c.state == PlayWindow::kReversePaused ? 2 : 0);
             ++turn)
            play->slot_reversePlay();
        // The state must really be reached before the buttons are judged; most rows expect
        // disabled buttons and could otherwise pass in the wrong state.
        ASSERT_EQ(play->GetPlayState(), c.state);
        for (int id : {PlayCtrlBar::kPrevFrameId, PlayCtrlBar::kNextFrameId})
            EXPECT_EQ(bar->GetButton(id)->IsEnabled(), c.steps) << id;
    }
}

TEST_F(PaneWorkTest, ThePaneMenuOffersWhatThePaneCanDo)
{
    PlayFour();
    typedef std::vector<int> Ids;
    auto ids = [&](int pane) {
        Ids out;
        for (const auto &item : play->PaneMenuItems(pane))
            out.push_back(item.first);
        return out;
    };
    // These ids are open sound, zoom in, snapshot and full screen, in the order whose texts the
    // next test reads from the shown menu. 4084 joins them only on a zoomed pane, and 4081 takes
    // the place of 4080 while the pane sounds.
    EXPECT_EQ(ids(0), (Ids{4080, 4083, 4082, 4085}));
    pc->SelectPane(0);
    play->ZoomInPane();
    play->ZoomInPane();
    ASSERT_EQ(pc->GetZoom(0), 4);
    EXPECT_EQ(ids(0), (Ids{4080, 4083, 4084, 4082, 4085}));
    // Zoom doubles with every step, 1, 2, 4, 8, 16. The fifth step below must leave it at 16, and
    // there the menu drops 4083 but keeps 4084.
    play->ZoomInPane();
    play->ZoomInPane();
    ASSERT_EQ(pc->GetZoom(0), 16);
    play->ZoomInPane();
    ASSERT_EQ(pc->GetZoom(0), 16);
    EXPECT_EQ(ids(0), (Ids{4080, 4084, 4082, 4085}));
    ClickPane(1);
    play->slot_setAudio(true);
    EXPECT_EQ(ids(1), (Ids{4081, 4083, 4082, 4085}));
    pc->SetPaneEnd(StreamOf(2));
    // A pane at its end loses sound, zoom and snapshot. Full screen stays, since it concerns the
    // window and not the pane's picture.
    EXPECT_EQ(ids(2), (Ids{4085}));
    EXPECT_EQ(std::string(play->PaneMenuItems(2).back().second), "IDCS_FULLSCREEN");
    play->slot_fullScreen();
    EXPECT_EQ(std::string(play->PaneMenuItems(2).back().second), "IDCS_FULLSCREEN_EXIT");
    play->slot_fullScreen();
}

TEST_F(PaneWorkTest, AChoiceOfThePaneMenuActsOnThePaneItDescribes)
{
    PlayFour();
    // Another pane than the one under the cursor is selected first. If the choice acted on the old
    // selection, pane 0 would be zoomed instead of pane 3.
    ClickPane(0);
    shell.frame.SetPanels(&shell.list, play.get(), bar.get(), &shell.time, &shell.zoom);
    std::vector<std::string> texts;
    {
        // The watcher has to be in place before the menu is asked for, because it reads the
        // entries and makes the choice while the menu is open.
        wintest::WhenShown choose([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
                                  [&](QWidget *w) {
                                      auto *m = static_cast<QMenu *>(w);
                                      for (QAction *a : m->actions())
                                          texts.push_back(a->text().toStdString());
                                      // The second entry is zoom in, so the choice shows as a
                                      // factor of 2 on pane 3 while pane 0 stays at 1.
                                      m->setActiveAction(m->actions()[1]);
                                      QTest::keyClick(m, Qt::Key_Return);
                                  });
        CursorAt(PaneCentre(3));
        play->OnPaneContextMenu(Video());
    }
    DrainPosted();
    EXPECT_EQ(texts, (std::vector<std::string>{Helper::Instance().GetText("IDCS_OPEN_AUDIO"),
                                               Helper::Instance().GetText("IDCS_VIDEO_ZOOM_IN"),
                                               Helper::Instance().GetText("IDCS_SNAP_IMAGE"),
                                               Helper::Instance().GetText("IDCS_FULLSCREEN")}));
    EXPECT_EQ(play->GetSelectedPane(), 3);
    EXPECT_EQ(pc->GetZoom(3), 2);
    EXPECT_EQ(pc->GetZoom(0), 1);
    EXPECT_TRUE(play->IsZoomed());
}

TEST_F(PaneWorkTest, SoundGoesOnOnlyForAPaneThatPlaysAndOffAgain)
{
    PlayFour();
    VideoToolBar &tools = VideoToolBar::Instance();
    struct Case {
        const char *what;
        bool on;
    };
    // The playing case comes last on purpose of order: the checks after the loop need its sound
    // still on in pane 2.
    for (const Case c : {Case{"end", false}, Case{"no data", false}, Case{"not open", false}, Case{"playing", true}}) {
        SCOPED_TRACE(c.what);
        Restart();
        PlayFour();
        // The pane is clicked while it still plays and loses its state afterwards, since a click
        // on a pane at its end or without data would not select it.
        ClickPane(2);
        const std::string what = c.what;
        if (what == "end")
            pc->SetPaneEnd(StreamOf(2));
        else if (what == "no data")
            pc->SetPaneNoData(StreamOf(2));
        else if (what == "not open")
            pc->ClosePane(2);
        paneEvents.Clear();
        play->slot_setAudio(true);
        EXPECT_EQ(play->IsAudioOn(), c.on);
        EXPECT_EQ(play->GetAudioPane(), c.on ? 2 : -1);
        EXPECT_EQ(tools.IsAudioOn(), c.on);
        EXPECT_EQ(bar->GetAudioPicture(true)->IsVisible(), c.on);
        EXPECT_EQ(paneEvents.Codes(), c.on ? Lines{"520:2"} : Lines{});
    }
    paneEvents.Clear();
    play->slot_setAudio(false);
    EXPECT_EQ(paneEvents.Codes(), (Lines{"521:2"}));
    EXPECT_FALSE(play->IsAudioOn());
    EXPECT_EQ(play->GetAudioPane(), -1);
    EXPECT_FALSE(tools.IsAudioOn());
    EXPECT_FALSE(bar->GetAudioPicture(true)->IsVisible());
    // A closing pane takes the sound with it only when it is the sounding one.
    const struct {
        uint32_t code, pane;
        // Closing pane 1 leaves the sound of pane 2 alone and closing pane 2 ends it. The notice
        // that all panes closed ends it too, although it carries pane 1 here.
        bool stays;
    } closes[] = {{NOTIFY_PANE_CLOSED, 1, true}, {NOTIFY_PANE_CLOSED, 2, false}, {NOTIFY_ALL_PANES_CLOSED, 1, false}};
    for (const auto &c : closes) {
        // Sound is switched on again in every turn because a turn may have ended it. After the
        // first turn it is still on, and the call must leave it with pane 2.
        play->slot_setAudio(true);
        ASSERT_EQ(play->GetAudioPane(), 2);
        play->slot_paneClosed(Copy(c.code, c.pane));
        EXPECT_EQ(play->IsAudioOn(), c.stays) << c.code << " " << c.pane;
        EXPECT_EQ(play->GetAudioPane(), c.stays ? 2 : -1) << c.code << " " << c.pane;
        EXPECT_EQ(tools.IsAudioOn(), c.stays) << c.code << " " << c.pane;
    }
}

TEST_F(PaneWorkTest, ZoomActsOnlyOnAnOpenPaneThatPlays)
{
    PlayFour();
    ClickPane(1);
    play->ZoomInPane();
    EXPECT_EQ(pc->GetZoom(1), 2);
    EXPECT_TRUE(play->IsZoomed());
    play->ZoomOutPane();
    EXPECT_EQ(pc->GetZoom(1), 1);
    EXPECT_FALSE(play->IsZoomed());
    pc->SetPaneEnd(StreamOf(1));
    play->ZoomInPane();
    EXPECT_EQ(pc->GetZoom(1), 1);
    // The pane goes back to playing first, so that the missing data and not the earlier end is
    // what refuses the second zoom.
    pc->SetPanePlaying(StreamOf(1));
    pc->SetPaneNoData(StreamOf(1));
    play->ZoomInPane();
    EXPECT_EQ(pc->GetZoom(1), 1);
    EXPECT_FALSE(play->IsZoomed());
}

TEST_F(PaneWorkTest, ASnapshotOpensOnlyForAPaneWithAPlayer)
{
    PlayFour();
    ClickPane(2);
    play->SnapImage();
    // The request carries the player's handle and the node of channel 9, which pane 2 plays.
    // Opened empties the list, so the last check covers just the ended and the closed pane.
    EXPECT_EQ(Opened(), (Lines{"snapshot " + std::to_string(Pane(2).playHandle) + " " + std::to_string(Node(9))}));
    pc->SetPaneEnd(StreamOf(2));
    play->SnapImage();
    pc->ClosePane(2);
    play->SnapImage();
    EXPECT_EQ(Opened(), Lines{});
}

// The clip button works in three stages: the first press marks the start, a press at a later
// position searches the day when no records are known, and once records have come a press opens
// the dialog and clears the mark.
TEST_F(PaneWorkTest, AClipMarksThenSearchesTheDayThenOpensWithTheSpansAndClears)
{
    PlayFour();
    Posted();
    play->slot_clip();
    EXPECT_TRUE(play->IsClipMarkSet());
    EXPECT_EQ(play->GetClipStart(), 1000u);
    EXPECT_EQ(bar->GetButton(5013)->GetToolTip(), Helper::Instance().GetText("IDCS_END_TIME"));
    EXPECT_EQ(timeBar.calls, Lines{"clip on"});
    play->slot_clip(); // the same position: nothing
    EXPECT_TRUE(links.searches.empty());
    play->slot_paneTime(Copy(NOTIFY_PANE_FRAME_TIME, StreamOf(0), 1060));
    play->slot_clip(); // no record list yet: one search per channel
    // The day is the local one that holds the position, so its bounds depend on the time zone and
    // are computed here instead of written as numbers.
    const PDate day = LocalDate(1060);
    const uint32_t start = UtcSecondsOf(day, 0, 0, 0), end = UtcSecondsOf(day, 23, 59, 59);
    ASSERT_EQ(links.searches.size(), 4u);
    EXPECT_EQ(links.searches[0], GuidToString(streamtest::PaneChannel(7)) + " " + std::to_string(start) + " " +
                                     std::to_string(end) + " 4294967295 259 1");
    EXPECT_EQ(links.started, (std::vector<uint32_t>{500, 501, 502, 503}));
    EXPECT_EQ(play->GetSearches(), (std::set<uint32_t>{500, 501, 502, 503}));
    // Searching must not use up the mark, or the start at 1000 would be lost before the dialog can
    // open.
    EXPECT_TRUE(play->IsClipMarkSet());
    EXPECT_EQ(Opened(), Lines{});
    // The answers arrive through the controller's relay of the hub.
    record_list records(2);
    // Two records, 900 to 1100 and 1200 to 1500, become spans of 200 and 300 seconds. They are
    // taken whole, although the clip starts at 1000, inside the first.
    records.front() = record_list_item{streamtest::PaneChannel(7), {}, 1, 900, 1100, 5000, NOTIFY_TAG_PLAYBACK};
    records.back() = record_list_item{streamtest::PaneChannel(7), {}, 1, 1200, 1500, 7000, NOTIFY_TAG_PLAYBACK};
    GUID channel7 = streamtest::PaneChannel(7), channel8 = streamtest::PaneChannel(8);
    MV_INTERACTION_DEF::event_notify_param answer{};
    answer.dwCode = NOTIFY_RECORD_LIST;
    answer.dwId = 500;
    // The notification carries the channel and the list as addresses in integers, so both must
    // stay alive while it is handled.
    answer.dwParam = uintptr_t(&channel7);
    answer.dwValue = uintptr_t(&records);
    play->OnNotify(answer, nullptr);
    // An empty answer finishes its search just as a list does: 501 is closed along with 500, while
    // the unknown id 777 closes nothing.
    answer.dwCode = NOTIFY_RECORD_LIST_EMPTY;
    answer.dwId = 501;
    answer.dwParam = uintptr_t(&channel8);
    answer.dwValue = 0;
    play->OnNotify(answer, nullptr);
    answer.dwId = 777; // not its own
    play->OnNotify(answer, nullptr);
    DrainPosted();
    EXPECT_EQ(links.closed, (std::vector<uint32_t>{500, 501}));
    EXPECT_EQ(play->GetSearches(), (std::set<uint32_t>{502, 503}));
    // The latest end is the greatest over the records received, here 1500 and not 1100.
    EXPECT_EQ(play->GetLatestRecordEnd(), 1500u);
    // Searches 502 and 503 are still open. The records already received are enough for the dialog
    // to open.
    play->slot_clip();
    EXPECT_EQ(Opened(), (Lines{"clip 1060 1000 5000/200 7000/300 |" + Ids(Channels(7, 4))}));
    EXPECT_FALSE(play->IsClipMarkSet());
    EXPECT_EQ(play->GetClipStart(), 0u);
    EXPECT_EQ(bar->GetButton(5013)->GetToolTip(), Helper::Instance().GetText("IDCS_START_TIME"));
    EXPECT_EQ(timeBar.calls.back(), "clip off");
    // Stopping closes the searches still open.
    play->StopAll(false);
    EXPECT_EQ(links.closed, (std::vector<uint32_t>{500, 501, 502, 503}));
    EXPECT_TRUE(play->GetSearches().empty());
}

TEST_F(PaneWorkTest, ExportAndTheEventListGetTheChannelsAndThePositionOrItsDay)
{
    PlayFour();
    play->slot_export();
    play->slot_eventList();
    // Export is given the position with its day, the event list only the first and last second of
    // that day. In a zone at UTC, position 1000 gives 0 and 86399.
    const PDate day = LocalDate(1000);
    EXPECT_EQ(Opened(), (Lines{"export 1000 " + day.ToString() + " |" + Ids(Channels(7, 4)),
                               "events " + std::to_string(UtcSecondsOf(day, 0, 0, 0)) + " " +
                                   std::to_string(UtcSecondsOf(day, 23, 59, 59)) + " |" +
                                   Ids(Channels(7, 4))}));
}

TEST_F(PaneWorkTest, NothingHappensWhileTheVideoAreaIsHidden)
{
    PlayFour();
    ClickPane(1);
    // Pane 1 was selected while the area was visible. The click and the double click that follow
    // must change neither the selection nor the view.
    play->ShowVideoArea(false);
    ClickPane(2);
    CursorAt(PaneCentre(2));
    play->OnVideoDoubleClick(Video());
    EXPECT_EQ(play->GetSelectedPane(), 1);
    EXPECT_FALSE(play->GetGrid()->IsSinglePaneView());
}

TEST_F(PaneWorkTest, OpenFolderPostsTheChosenPathZeroFilledAndNothingForALongPathOrACancel)
{
    std::vector<std::string> opened;
    std::vector<bool> zeroFilled;
    UIBinding slot = BindUISlot(UIMSG_OPEN_FOLDER, UISlot(std::function<void(UIFolderPathPtr)>([&](UIFolderPathPtr p) {
                                    opened.push_back(p->path);
                                    // Everything from the end of the text to the end of the array
                                    // must be zero, the terminator included, so no leftover bytes
                                    // travel with the path.
                                    zeroFilled.push_back(std::all_of(p->path + opened.back().size(),
                                                                     p->path + sizeof p->path,
                                                                     [](char c) { return c == 0; }));
                                })));
    kivotest::TempDir dir;
    const std::string chosen = dir.Path() + "/backup";
    std::string tooLong = dir.Path();
    // The path grows to exactly 300 characters in folder names of at most 100, as a single name
    // that long could not be created. From 20 characters it goes to 121, then 222, then takes a
    // slash and 77 letters.
    while (tooLong.size() < 300)
        tooLong += "/" + std::string(std::min<size_t>(100, 300 - tooLong.size() - 1), 'd');
    std::filesystem::create_directories(chosen);
    std::filesystem::create_directories(tooLong);
    // Boxes recorded earlier are thrown away, so the count of one at the end belongs to the path
    // that was too long.
    TakeShownBoxes();
    Seen seen;
    for (const std::string &answer : {chosen, tooLong, std::string()}) {
        Answer user(answer, &seen);
        play->OnCommand(play->GetHwnd(), PlayWindow::kOpenFolderId);
    }
    DrainPosted();
    EXPECT_EQ(seen.title, Helper::Instance().GetText("IDCS_PLEASE_CHOOSE_FOLDER"));
    EXPECT_EQ(opened, (std::vector<std::string>{chosen}));
    EXPECT_EQ(zeroFilled, (std::vector<bool>{true}));
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Helper::Instance().GetText("IDCS_FOLDER_PATH_TOO_LONG"));
}

TEST_F(PaneWorkTest, TheFrameShowsRedAroundTheSelectedPane)
{
    // A COLORREF keeps red in its lowest byte, so 0x0000FF is pure red.
    HBRUSH red = CreateSolidBrush(0x0000FF);
    SetCtlColorBrushes({{0x0000FF, red}});
    PlayFour();
    ClickPane(3);
    const RECT r = PaneRect(3);
    const int x = int(r.left), y = int(r.top), w = int(r.right), h = int(r.bottom);
    // One point on each edge: left, right, top, bottom.
    const POINT points[] = {{x - 1, y + h / 2}, {x + w, y + h / 2}, {x + w / 2, y - 1}, {x + w / 2, y + h + 1}};
    QImage shot;
    // Painting may lag behind the click, so the area is grabbed again until all four points are
    // red or the wait runs out.
    EXPECT_TRUE(wintest::PumpUntil([&] {
        shot = wintest::GrabWindow(Video());
        for (const POINT &p : points)
            if (wintest::PixelAt(shot, int(p.x), int(p.y)) != 0x0000FF)
                return false;
        return true;
    }));
    // The last picture is checked point by point, so a failure tells which edge is wrong and not
    // merely that the wait ended.
    for (const POINT &p : points)
        EXPECT_EQ(wintest::PixelAt(shot, int(p.x), int(p.y)), COLORREF(0x0000FF)) << p.x << "," << p.y;
    // The brush table is emptied before the brush is deleted; the other way round it would hold a
    // handle that is no longer valid.
    SetCtlColorBrushes({});
    DeleteObject(red);
}

} // namespace

} // namespace play_window_panes_test
