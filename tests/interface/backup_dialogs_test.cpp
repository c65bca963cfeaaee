// The backup dialogs over a stand-in stream hub and a stand-in backup
// manager that log what they are asked and script the manager's events:
// the format and folder checks, the size estimate from the searches'
// answers, the start, the progress, and the end while copies are queued.
#include "interface/fake_owners.h"
#include "interface/fake_search_links.h"
#include "interface/folder_answer.h"
#include "interface/ui_test_support.h"

#include "common/guid_text.h"
#include "common/helper.h"
#include "interface/dialogs/backup_form.h"
#include "interface/links/backup_links.h"
#include "interface/dialogs/by_event_backup.h"
#include "interface/dialogs/by_time_backup.h"
#include "interface/dialogs/clip_dialog.h"
#include "interface/links/event_list_links.h"
#include "interface/controls/image_button.h"
#include "interface/shell/ui_shell.h"
#include "platform/paths.h"
#include "platform/win/layer.h"
#include "streamctrl/hub/event_notify_code.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <unistd.h>

namespace backup_dialogs_test {

using namespace uitest;

namespace {

// 2017-05-23 00:00:00 UTC (the tests' zone), by `date -u -d`.
constexpr uint32_t kDay = 1495497600;
// Builds the timestamps the tests compare as decimal text in the logged routes. At(8, 30) is kDay
// + 28800 + 1800 = 1495528200. The hour isn't range-checked, so At(24) would be the next midnight.
constexpr uint32_t At(int hour, int minute = 0)
{
    return kDay + hour * 3600 + minute * 60;
}

// Fills every byte with n, so GUIDs of different n differ in each byte, and the first byte alone
// is enough for ChannelIdByGuid to get the node back.
GUID Guid(uint8_t n)
{
    GUID g{};
    std::memset(&g, n, sizeof g);
    return g;
}

// Nodes 1 to `nodes` (3 unless a test says more) are channels Guid(1)
// onwards; a channel's node is the first byte of its GUID.
class FakeHub : public FakeSearchLinks {
public:
    FakeHub() : FakeSearchLinks(400, At(12)) {}
    // Refuses node 0 and nodes above `nodes`, leaving *out untouched. With the default of 3, a row
    // for node 9 has no channel, which is how the tests make a node that is gone. The byte cast
    // keeps GUIDs distinct for nodes up to 255.
    bool NodeGuid(unsigned node, GUID *out) override
    {
        if (node < 1 || node > nodes)
            return false;
        *out = Guid(uint8_t(node));
        return true;
    }
    // The reverse of NodeGuid: Guid(2) gives 2. It doesn't check against `nodes`, so a GUID beyond
    // the range still maps to its number.
    unsigned ChannelIdByGuid(const GUID &channel) override
    {
        uint8_t first = 0;
        std::memcpy(&first, &channel, 1);
        return first;
    }
    // Raised to 17 by the test of the channel limit, so that the seventeenth channel would resolve
    // and its absence can come from the dialog alone.
    unsigned nodes = 3;
};

// Stands in for the backup manager. Creating, starting and deleting a task each log a "mgr." route
// that the tests compare in order, while Raise plays the part of the manager reporting back to
// whichever dialog has registered as an observer.
class FakeManager : public BackupLinks {
public:
    uint32_t CreateBackupTask(const char *target, int count, const GUID *channels, uint32_t start, uint32_t end,
                              uint32_t typeMask, uint32_t format, const uint8_t info[16]) override
    {
        // The route holds just the channel count, so the GUIDs are gathered here across all tasks.
        // A test that starts three tasks of one channel each finds three entries, in the order of
        // creation.
        created.insert(created.end(), channels, channels + count);
        // The 16 bytes of info are logged as one word: "zero" when all of them are 0, "info" when
        // at least one is not.
        const bool zero = std::all_of(info, info + 16, [](uint8_t b) { return b == 0; });
        Route("mgr.Create " + std::string(target) + " " + std::to_string(count) + " " + std::to_string(start) + " " +
              std::to_string(end) + " " + Hex(typeMask) + " " + std::to_string(format) + (zero ? " zero" : " info"));
        // Post-increment: the first task gets 205 and leaves nextTask at 206, which lets a test
        // count the tasks made. Setting nextTask to 0 makes each creation return 0, and the
        // counter then stays at 0.
        return nextTask ? nextTask++ : 0;
    }
    bool StartBackupTask(uint32_t task) override
    {
        Route("mgr.Start " + std::to_string(task));
        return true;
    }
    void DeleteBackupTask(uint32_t task) override
    {
        // The route is logged before onDelete runs, so the delete shows up in the log ahead of
        // whatever the hook does to the folder.
        Route("mgr.Delete " + std::to_string(task));
        if (onDelete)
            onDelete(task);
    }
    // A folder's database and tables: 17 MiB, and its frames.
    uint64_t FolderBytes(const std::vector<uint64_t> &streams) override
    {
        // 17 << 20 is 17825792 bytes. With streams of 1 MiB and 2 MiB the answer is 20 MiB, which
        // the dialog shows as "20M".
        uint64_t total = 17 << 20;
        for (uint64_t bytes : streams)
            total += bytes;
        // Keeps one entry per folder asked about, so a test can tell one folder holding two
        // streams from two folders of one stream each.
        folders.push_back(streams);
        return total;
    }
    uint64_t FreeBytes(const std::string &) override { return free; }
    std::vector<backup_shortfall> TaskShortfalls(uint32_t task) override
    {
        // A task without an entry gives an empty list, which stands for an export written in full.
        // Tests must fill in the entry before the task's end is handled, since that is when the
        // failure box is made.
        auto it = shortfalls.find(task);
        return it == shortfalls.end() ? std::vector<backup_shortfall>{} : it->second;
    }
    void AddObserver(ManagerObserver *observer) override { events.AddObserver(observer); }
    void RemoveObserver(ManagerObserver *observer) override { events.RemoveObserver(observer); }

    // An event on the manager's own thread.
    void Raise(uint32_t code, uint32_t task, uintptr_t f3, uintptr_t f4)
    {
        // Runs the observers on another thread and joins it, so they have all been called when
        // Raise returns, and the references the lambda captures stay valid. What the dialog does
        // with the event is still queued for the test's thread: DrainPosted must run before its
        // texts or state are checked.
        std::thread([&] {
            MV_INTERACTION_DEF::event_notify_param e{};
            e.dwCode = code;
            e.dwId = task;
            e.dwParam = f3;
            e.dwValue = f4;
            events.NotifyObservers(e);
        }).join();
    }

    // The real observable type, so a dialog that registers or removes itself here is tested
    // against the same notification code the events are typed for.
    CObservable<MV_INTERACTION_DEF::event_notify_param> events;
    // The id of the next task. Tests that open several dialogs in a loop set it back to 205,
    // because their events and Start() name that id outright.
    uint32_t nextTask = 205;
    std::vector<GUID> created;
    // What each task did not write in full.
    std::map<uint32_t, std::vector<backup_shortfall>> shortfalls;
    // What deleting a task does besides (the writer taking a folder away).
    std::function<void(uint32_t)> onDelete;
    // The streams of each folder asked about; the room of every target.
    std::vector<std::vector<uint64_t>> folders;
    // At the maximum no export is short of room, so neither the question before a start nor the
    // full-target line appears unless a test lowers it.
    uint64_t free = UINT64_MAX;
};

// A record of "Cam<n>" from..to of which nothing (missing 0) or the part
// from `missing` on was written.
backup_shortfall Shortfall(uint8_t n, uint32_t start, uint32_t end, uint32_t missing = 0)
{
    backup_shortfall s;
    s.channel = Guid(n);
    s.channelName = "Cam" + std::to_string(n);
    s.start = start;
    s.end = end;
    // A missing of 0 puts the start of the gap at the start of the record, which means nothing was
    // written. Shortfall(2, At(8, 10), At(8, 50), At(8, 20)) instead lacks 08:20 to 08:50 and
    // holds its first ten minutes.
    s.missingFrom = missing ? missing : start;
    s.missingTo = end;
    return s;
}

// dataLength is in megabytes as the dialogs count it: records of 7 and 5 show as "12M". Type 0x1
// lies within the 0x1F mask that Open passes.
record_list_item Record(uint32_t start, uint32_t end, uint32_t dataLength)
{
    record_list_item r{};
    r.start = start;
    r.end = end;
    r.type = 0x1;
    r.dataLength = dataLength;
    return r;
}

// Expected texts are looked up by the same key the dialog is meant to use, so the tests don't
// depend on the wording of the loaded language.
std::string Text(const char *key)
{
    return Helper::Instance().GetText(key);
}

// The first line of the box that ends a failed export.
std::string FailText(size_t failed, size_t total)
{
    // Each CountText call fills the first "%d" it finds, so the inner call must place the failed
    // count and the outer one the total. For FailText(1, 2) the second pass finds just the second
    // placeholder left. Swapping the two would swap the numbers.
    return backup_form::CountText(backup_form::CountText(Text("IDCS_EXPORT_FAIL_TIPS"), failed), total);
}

// A dialog's layout: its size, its buttons by id and the places of its
// other controls ("x,y,width,height" in its client area).
struct Layout {
    // The outer window size as GetWindowRect gives it, while the places below are relative to the
    // client area.
    int width, height;
    std::map<int, std::string> buttons;
    std::string format; // "x,y,width": the closed box is as high as its font wants
    std::vector<std::string> places;
    std::map<int, std::string> texts; // the texts GetText reads, by which
};

// The places of the child windows of a window, "x,y,width,height".
std::multiset<std::string> ChildPlaces(HWND window)
{
    // A multiset, because two controls may share the same place and both must then be counted.
    // Children of children are left out, so the parts inside a composite control don't appear.
    std::multiset<std::string> out;
    for (const QWidget *c : plat::win::WidgetOf(window)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect g = c->geometry();
        out.insert(std::to_string(g.x()) + "," + std::to_string(g.y()) + "," + std::to_string(g.width()) + "," +
                   std::to_string(g.height()));
    }
    return out;
}

// Compares a live dialog with its table. It is a template because the three dialogs offer the same
// accessors and kPathText without the test naming a common base. `what` goes into each message,
// since two dialogs are checked by one test.
template <class Dialog> void ExpectLayout(Dialog &dialog, const Layout &want, const char *what)
{
    RECT r{};
    GetWindowRect(dialog.GetHwnd(), &r);
    EXPECT_EQ(r.right - r.left, want.width) << what;
    EXPECT_EQ(r.bottom - r.top, want.height) << what;
    for (const auto &[id, place] : want.buttons)
        EXPECT_EQ(PlaceInParent(dialog.GetButton(id)->GetHwnd()), place) << what << " button " << id;
    const std::string format = PlaceInParent(dialog.GetFormatBox());
    // Cuts the text at its last comma, dropping the height: "120,160,340,24" becomes
    // "120,160,340". The height depends on the font and would differ between machines.
    EXPECT_EQ(format.substr(0, format.rfind(',')), want.format) << what;
    // A list: a text typed in would export in the backup folder format.
    EXPECT_EQ(DWORD(GetWindowLongA(dialog.GetFormatBox(), GWL_STYLE)), 0x50200203u) << what;
    EXPECT_EQ(DWORD(GetWindowLongA(dialog.GetProgressBar(), GWL_STYLE)), 0x50000008u) << what;
    // Setting the range and background again answers the ones it had.
    EXPECT_EQ(SendMessageA(dialog.GetProgressBar(), PBM_SETRANGE, 0, MAKELPARAM(0, 100)), MAKELPARAM(0, 100)) << what;
    // As with the range above, the message answers the previous colour, so this reads the value
    // and leaves it unchanged.
    EXPECT_EQ(SendMessageA(dialog.GetProgressBar(), PBM_SETBKCOLOR, 0, 0x5A5A5A), 0x5A5A5A) << what;
    for (const auto &[which, place] : want.texts) {
        EXPECT_EQ(PlaceInParent(dialog.GetTextWindow(which)), place) << what << " text " << which;
        // The path is shown on the lighter field of 10001, the rest on 10000.
        EXPECT_EQ(GetWindowLongA(dialog.GetTextWindow(which), GWL_ID), which == Dialog::kPathText ? 10001 : 10000)
            << what << " text " << which;
        // Left-aligned and centred vertically.
        EXPECT_EQ(DWORD(GetWindowLongA(dialog.GetTextWindow(which), GWL_STYLE)) & (SS_CENTER | SS_RIGHT | SS_CENTERIMAGE),
                  SS_CENTERIMAGE)
            << what << " text " << which;
    }
    const std::multiset<std::string> children = ChildPlaces(dialog.GetHwnd());
    std::multiset<std::string> places(want.places.begin(), want.places.end());
    // Uses at least rather than equal, since the window also has children that `places` doesn't
    // list, such as buttons and the format box. A place listed twice needs two children there.
    for (const std::string &place : places)
        EXPECT_GE(children.count(place), places.count(place)) << what << " a control at " << place;
}

// Opens a by-time dialog for channels 1 and 2 from 08:00 to 09:00 over the fake hub and manager.
// The by-event and clip fixtures derive from it to share the main window, temporary folder, fakes
// and helpers, and close this dialog before opening their own.
class UIByTimeBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = MakeMainWindow();
        ASSERT_NE(main, nullptr);
        // Taken before a dialog exists, so any payload a test leaves behind shows as a difference
        // in TearDown.
        payloads = LiveUIPayloadCount();
        folder = temp.Path();
        Open({Guid(1), Guid(2)}, At(8), At(9));
    }
    void TearDown() override
    {
        // The order matters: the dialog goes first, then the queue is drained so that copies
        // posted to it are freed, and the payloads are counted after that. Counting before the
        // drain would report copies that were merely still queued.
        Close();
        DrainPosted();
        EXPECT_EQ(LiveUIPayloadCount(), payloads) << "every payload freed";
        SetMainWindow(nullptr);
        DestroyWindow(main);
        // Empties the logs of routes and boxes, which are filled through free functions and not
        // the fixture, so that the next test doesn't read this one's entries.
        TakeRoutes();
        TakeShownBoxes();
    }
    void Open(const std::vector<GUID> &channels, uint32_t start, uint32_t end)
    {
        // The old dialog must go before the search list is cleared, because its destructor closes
        // the searches it still has open. With the list empty, AnswerSearch(0, ...) means the
        // first search of the new dialog. The controls come before ShowRange, which writes into
        // them, and SetTask comes last.
        Close();
        hub.searches.clear();
        dialog = std::make_unique<ByTimeBackup>(main, nullptr, hub, manager);
        SetCurrentUpperDialog(dialog.get());
        dialog->InitControls();
        dialog->ShowRange(start, end);
        dialog->SetTask(channels, 0x1F, start, end);
    }
    void Close()
    {
        // Closing twice is fine: resetting an empty pointer does nothing. Tests rely on it when
        // they close a dialog themselves and TearDown closes again.
        dialog.reset();
        SetCurrentUpperDialog(nullptr);
    }
    // Answers search i with its records (an empty list answers "empty").
    void AnswerSearch(size_t i, const record_list &records)
    {
        // This assertion returns from the helper alone; the calling test carries on, with the
        // failure recorded.
        ASSERT_LT(i, hub.searches.size());
        // i counts the searches the hub has recorded, not those still open. An answered search
        // keeps its entry, so a test can answer the same one twice.
        const auto &[id, channel] = *std::next(hub.searches.begin(), std::ptrdiff_t(i));
        if (records.empty())
            hub.Answer(id, NOTIFY_RECORD_LIST_EMPTY, &channel, nullptr);
        else
            hub.Answer(id, NOTIFY_RECORD_LIST, &channel, &records);
        // The answer reaches the dialog through the queue, so the size and pending count are up to
        // date once this has run.
        DrainPosted();
    }
    void Ok()
    {
        // Calls the command handler directly instead of clicking, so it gets through even when the
        // OK button is disabled. Pressing it a second time therefore tests the dialog's own guard
        // and not the button's state.
        dialog->OnCommand(nullptr, ByTimeBackup::kOkId, 0);
    }
    // Gives each box as "text|caption|type" and empties the log, so a later call sees just the
    // boxes shown since.
    std::vector<std::string> Boxes()
    {
        std::vector<std::string> out;
        for (const ShownBox &b : TakeShownBoxes())
            out.push_back(b.text + "|" + b.caption + "|" + std::to_string(b.type));
        return out;
    }
    // The expected entry of Boxes() for a box with an empty caption, hence the two bars in a row.
    // The by-event dialog uses MB_OK instead and has its own helper, EventBox.
    std::string Box(const char *key) { return Text(key) + "||" + std::to_string(MB_OKCANCEL); }
    std::string PathBox(const char *key, const std::string &path)
    {
        // The folder stands on a line of its own; for an empty path the text ends in the line
        // break.
        return Text(key) + "\n" + path + "||" + std::to_string(MB_OKCANCEL);
    }
    // Answered, started, task 205.
    void Start()
    {
        // One answer is enough: the second channel's search stays open, yet the 10 MB found let OK
        // pass its check for data.
        AnswerSearch(0, {Record(At(8), At(9), 10)});
        dialog->SetPath(folder);
        TakeRoutes();
        Ok();
        // Needs manager.nextTask at 205, so loops reset it before each call. The routes are
        // dropped on both sides of the start, leaving the log empty for whatever the test does
        // next.
        ASSERT_EQ(dialog->GetTaskId(), 205u);
        TakeRoutes();
    }
    bool Enabled(int id) { return IsWindowEnabled(dialog->GetButton(id)->GetHwnd()); }

    HWND main = nullptr;
    long payloads = 0;
    // Declared ahead of the dialog, as are the hub and the manager. Members are destroyed in
    // reverse order, so a dialog still open would go before the objects it refers to.
    kivotest::TempDir temp;
    std::string folder;
    FakeHub hub;
    FakeManager manager;
    std::unique_ptr<ByTimeBackup> dialog;
};

TEST_F(UIByTimeBackup, ShowsTheRangeAndSearchesEachChannelForTheSize)
{
    // Local zone of the tests is UTC.
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kStartText), "2017-05-23  08:00:00");
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kEndText), "2017-05-23  09:00:00");
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kPercentText), "0%");
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kSizeText), "");
    // Each channel has a search of its own, opened and started before the next channel's. The mask
    // 0x1F given to SetTask and the range, 3600 seconds long, are passed on unchanged.
    EXPECT_EQ(Matching(TakeRoutes(), "hub."),
              (std::vector<std::string>{"hub.Open 1 " + std::to_string(At(8)) + " " + std::to_string(At(9)) +
                                            " 0x1f 259 1",
                                        "hub.Start 400",
                                        "hub.Open 2 " + std::to_string(At(8)) + " " + std::to_string(At(9)) +
                                            " 0x1f 259 1",
                                        "hub.Start 401"}));
    EXPECT_EQ(dialog->PendingCount(), 2u);
    EXPECT_EQ(backup_form::DefaultFolder(), plat::UserVideosFolder());
}

// The folder is a valid one in each case, so the path check can't be what stops OK. An unanswered
// search counts as no data just like a search that was never opened.
TEST_F(UIByTimeBackup, NoSearchForNoChannelOrAnEmptyRangeAndOkFindsNoData)
{
    struct Case {
        const char *what;
        std::vector<GUID> channels;
        uint32_t start, end;
    } cases[] = {
        {"before any answer", {Guid(1)}, At(8), At(9)},
        {"zero-length range", {Guid(1)}, At(8), At(8)},
        {"no channel", {}, At(8), At(9)},
    };
    for (const Case &c : cases) {
        Open(c.channels, c.start, c.end);
        // True for the first case alone: the other two must not open a search at all, as a range
        // of length zero or an empty channel list has nothing to look for.
        const bool searches = std::string(c.what) == "before any answer";
        EXPECT_EQ(!Matching(TakeRoutes(), "hub.Open").empty(), searches) << c.what;
        dialog->SetPath(folder);
        Ok();
        EXPECT_EQ(Boxes(), std::vector<std::string>{Box("IDCS_NO_REC_DATA")}) << c.what;
        EXPECT_TRUE(Matching(TakeRoutes(), "mgr.Create").empty()) << c.what;
    }
}

TEST_F(UIByTimeBackup, SizeIsTheSumOfTheChannelsDataLengthsEachChannelOnce)
{
    // Lengths are summed whatever the times say: the second record has an end of 0 and still adds
    // its 5, giving 7 + 5 = 12. The other channel's 30 then makes 42.
    AnswerSearch(0, {Record(At(8), At(8, 30), 7), Record(At(8, 40), 0, 5)});
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kSizeText), "12M");
    AnswerSearch(1, {Record(At(8), At(9), 30)});
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kSizeText), "42M");
    EXPECT_EQ(dialog->GetSize(), 42u);
    EXPECT_EQ(dialog->PendingCount(), 0u);
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Close"), (std::vector<std::string>{"hub.Close 400", "hub.Close 401"}));
    // A second answer of a closed search counts nothing.
    AnswerSearch(1, {Record(At(8), At(9), 30)});
    // The entry is still in the hub's list, so the answer is delivered, but its search was closed
    // by the first one. Counting it again would show 72.
    EXPECT_EQ(dialog->GetSize(), 42u);
}

TEST_F(UIByTimeBackup, RecordsWithoutLengthStillGiveOneMegabyteAndEmptyAnswersCloseTheirSearch)
{
    // The answer of a search it did not open shows nothing.
    record_list other{Record(At(8), At(9), 10)};
    // The searches here are 400 and 401, so 399 belongs to nobody in this dialog, even though the
    // channel is one it asked about.
    const GUID g = Guid(1);
    hub.Answer(399, NOTIFY_RECORD_LIST, &g, &other);
    DrainPosted();
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kSizeText), "");
    AnswerSearch(0, {});
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Close"), std::vector<std::string>{"hub.Close 400"});
    EXPECT_EQ(dialog->GetSize(), 0u);
    // A record was found but its length is 0, and the size becomes 1 and not 0. With a size of 0
    // the dialog could not be told from one without recordings, which OK refuses.
    AnswerSearch(1, {Record(At(8), At(9), 0)});
    EXPECT_EQ(dialog->GetSize(), 1u);
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kSizeText), "1M");
}

TEST_F(UIByTimeBackup, ListWithoutChannelIsReportedAndDropped)
{
    record_list records{Record(At(8), At(9), 9)};
    {
        // Catches the two reports the missing channel causes. The check is made once where the hub
        // calls in and again where the queued copy is handled, so one bad answer is reported
        // twice.
        wintest::ExpectReports reports;
        hub.Answer(400, NOTIFY_RECORD_LIST, nullptr, &records);
        DrainPosted();
        EXPECT_EQ(reports.Places(), (std::vector<std::string>{"InterFace\\byTimeBackup:187",
                                                              "InterFace\\byTimeBackup:238"}))
            << "on the hub's thread and on the dialog's";
    }
    EXPECT_EQ(dialog->GetSize(), 0u);
    // The records are dropped but the search is closed all the same, so it isn't left open by an
    // answer that can't be used.
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Close"), std::vector<std::string>{"hub.Close 400"});
}

// The code follows the text of the format box: the first entry gives 2, the second gives 4, and
// with the selection cleared by -1 it falls back to 4.
TEST_F(UIByTimeBackup, FormatTextDecidesTheFormatCode)
{
    struct Case {
        int selection;
        uint32_t format;
    } cases[] = {{0, 2}, {1, 4}, {-1, 4}};
    for (const Case &c : cases) {
        Open({Guid(1)}, At(8), At(9));
        AnswerSearch(0, {Record(At(8), At(9), 10)});
        dialog->SetPath(folder);
        SendMessageA(dialog->GetFormatBox(), CB_SETCURSEL, WPARAM(c.selection), 0);
        TakeRoutes();
        Ok();
        // nextTask isn't reset in this loop, so the three cases get tasks 205, 206 and 207. After
        // each creation nextTask - 1 is the id just handed out.
        EXPECT_EQ(Matching(TakeRoutes(), "mgr."),
                  (std::vector<std::string>{"mgr.Create " + folder + " 1 " + std::to_string(At(8)) + " " +
                                                std::to_string(At(9)) + " 0x1f " + std::to_string(c.format) + " zero",
                                            "mgr.Start " + std::to_string(manager.nextTask - 1)}))
            << c.selection;
    }
    EXPECT_EQ(backup_form::FormatCode("AVI"), 2u);
    EXPECT_EQ(backup_form::FormatCode(Text("IDCS_PRIVATE")), 4u);
    // The comparison is exact: one trailing blank is enough to make it something other than AVI,
    // with code 4.
    EXPECT_EQ(backup_form::FormatCode("AVI "), 4u);
    EXPECT_EQ(backup_form::FormatCode(""), 4u);
}

TEST_F(UIByTimeBackup, OnlyAnExistingWritableFolderPasses)
{
    const std::string file = folder + "/plain";
    std::ofstream(file) << "x";
    const std::string readOnly = folder + "/ro";
    std::filesystem::create_directory(readOnly);
    chmod(readOnly.c_str(), 0555);
    // Root writes a folder of mode 0555 but not a read-only mount.
    kivotest::SmallMount mount(64 << 10, true);
    // Root isn't held back by mode 0555, so for root the read-only folder is expected to pass. The
    // read-only mount covers the refusal in that case.
    const bool root = geteuid() == 0;
    // Each refusal names the folder it is about.
    const auto missing = [&](const std::string &path) { return PathBox("IDCS_SELECT_PATH_ERROR", path); };
    const auto unwritable = [&](const std::string &path) { return PathBox("IDCS_SELECT_PATH_READ_ONLY", path); };
    struct Case {
        std::string path;
        std::string box; // empty: passes
    } cases[] = {
        {folder, ""},
        {folder + "/missing", missing(folder + "/missing")},
        {file, missing(file)},
        {"", missing("")},
        {readOnly, root ? "" : unwritable(readOnly)},
        {mount.Path(), mount.Path().empty() ? missing("") : unwritable(mount.Path())},
    };
    // A new dialog for each path, because a path that passes starts a task and locks the dialog.
    // The search is answered first so that a refusal can't come from missing data.
    for (const Case &c : cases) {
        Open({Guid(1)}, At(8), At(9));
        AnswerSearch(0, {Record(At(8), At(9), 10)});
        dialog->SetPath(c.path);
        TakeRoutes();
        Ok();
        EXPECT_EQ(Boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}) << c.path;
        EXPECT_EQ(Matching(TakeRoutes(), "mgr.Create").size(), c.box.empty() ? 1u : 0u) << c.path;
        // Refused, the dialog takes another folder.
        EXPECT_EQ(Enabled(ByTimeBackup::kOkId), !c.box.empty()) << c.path;
    }
    // The mount may be impossible to make, and its case then repeats the empty path. That is
    // accepted except for root in CI, where this line fails with the reason, so the mount case
    // can't drop out unnoticed there.
    EXPECT_TRUE(!mount.Path().empty() || !root || !kivotest::InCI()) << mount.Why();
}

TEST_F(UIByTimeBackup, DefaultFolderPassesAndACancelledChooserEmptiesThePath)
{
    AnswerSearch(0, {Record(At(8), At(9), 10)});
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kPathText), plat::UserVideosFolder());
    // Records what the folder chooser was opened with, so its start folder and title can be
    // checked afterwards.
    Seen seen;
    // The chooser starts at the folder the dialog shows.
    const std::string shown = folder + "/shown";
    std::filesystem::create_directory(shown);
    dialog->SetPath(shown);
    {
        // An empty answer is a cancelled chooser. The scripted answer lives in its own block, so
        // it has ended before the next one is set up.
        Answer cancel("", &seen);
        dialog->OnCommand(nullptr, ByTimeBackup::kBrowseId, 0);
    }
    EXPECT_EQ(seen.directory, shown);
    EXPECT_EQ(seen.title, Text("IDCS_PLEASE_CHOOSE_FOLDER"));
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kPathText), "");
    // The emptied path is refused on OK, naming an empty folder, instead of falling back to the
    // default one.
    Ok();
    EXPECT_EQ(Boxes(), std::vector<std::string>{PathBox("IDCS_SELECT_PATH_ERROR", "")});
    {
        // After the refusal the dialog still accepts a choice, and OK then starts the export.
        Answer choose(folder, &seen);
        dialog->OnCommand(nullptr, ByTimeBackup::kBrowseId, 0);
    }
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kPathText), folder);
    Ok();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(dialog->IsStarted());
}

TEST_F(UIByTimeBackup, OkTwiceCreatesOneTaskAndDisablesTheChoices)
{
    Start();
    // Ok() bypasses the disabled button, so it is the dialog's own state that must keep a second
    // task from being made.
    Ok();
    EXPECT_TRUE(Matching(TakeRoutes(), "mgr.Create").empty());
    EXPECT_EQ(manager.nextTask, 206u) << "one task made";
    EXPECT_FALSE(Enabled(ByTimeBackup::kOkId));
    EXPECT_FALSE(Enabled(ByTimeBackup::kBrowseId));
    EXPECT_FALSE(IsWindowEnabled(dialog->GetFormatBox()));
    EXPECT_TRUE(Enabled(ByTimeBackup::kCancelId));
    // Locked buttons draw dimmed; OK draws plain again once the task ended.
    EXPECT_FALSE(dialog->GetButton(ByTimeBackup::kOkId)->IsEnabled());
    EXPECT_FALSE(dialog->GetButton(ByTimeBackup::kBrowseId)->IsEnabled());
    EXPECT_TRUE(dialog->GetButton(ByTimeBackup::kCancelId)->IsEnabled());
    // The end of the task turns OK back on, now as the way to close the dialog; it doesn't start
    // another export.
    manager.Raise(NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0);
    DrainPosted();
    EXPECT_TRUE(dialog->GetButton(ByTimeBackup::kOkId)->IsEnabled());
    EXPECT_TRUE(Enabled(ByTimeBackup::kOkId));
}

TEST_F(UIByTimeBackup, ProgressEventsOfItsTask)
{
    const std::string fail = Text("IDCS_DOWNLOAD_FAIL"), success = Text("IDCS_DOWNLOAD_SUCCESS");
    // One scripted manager event. For progress f3 is the amount done and f4 the total: 30 and 120
    // give 25%. For the end of a task f3 is the number of failed jobs. Task ids other than the
    // dialog's own must change nothing.
    struct Event {
        uint32_t code, task;
        uintptr_t f3, f4;
    };
    // finished: the task ended (finished or failed) and OK closes; box: the
    // failed count of the box that ends a failed export (0: no box).
    struct Case {
        const char *what;
        std::vector<Event> events;
        std::string percent;
        int bar;
        bool okEnabled, finished;
        size_t box;
    } cases[] = {
        {"30 of 120", {{NOTIFY_BACKUP_PROGRESS, 205, 30, 120}}, "25%", 25, false, false, 0},
        {"119 of 120", {{NOTIFY_BACKUP_PROGRESS, 205, 119, 120}}, "99%", 99, false, false, 0},
        {"1 of 100", {{NOTIFY_BACKUP_PROGRESS, 205, 1, 100}}, "1%", 1, false, false, 0},
        // All copied is not yet finished: the manager's end decides.
        {"120 of 120", {{NOTIFY_BACKUP_PROGRESS, 205, 120, 120}}, success, 100, false, false, 0},
        {"f4 = 0", {{NOTIFY_BACKUP_PROGRESS, 205, 30, 0}}, "0%", 0, false, false, 0},
        {"finished", {{NOTIFY_BACKUP_PROGRESS, 205, 30, 120}, {NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0}}, success, 100,
         true, true, 0},
        // An error while other channels still run: failed, not yet ended.
        {"an error", {{NOTIFY_BACKUP_ERROR, 205, 3, 9}}, fail, 0, false, false, 0},
        {"an error, then progress",
         {{NOTIFY_BACKUP_ERROR, 205, 3, 9}, {NOTIFY_BACKUP_PROGRESS, 205, 60, 120}},
         fail, 50, false, false, 0},
        {"failed jobs", {{NOTIFY_BACKUP_ERROR, 205, 3, 9}, {NOTIFY_BACKUP_TASK_FINISHED, 205, 1, 0}}, fail, 0, true,
         true, 1},
        {"finished with two failed jobs", {{NOTIFY_BACKUP_TASK_FINISHED, 205, 2, 0}}, fail, 0, true, true, 2},
        {"an error, none counted", {{NOTIFY_BACKUP_ERROR, 205, 3, 9}, {NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0}},
         fail, 0, true, true, 1},
        {"another task", {{NOTIFY_BACKUP_PROGRESS, 206, 30, 120}, {NOTIFY_BACKUP_TASK_FINISHED, 206, 0, 0}}, "0%", 0,
         false, false, 0},
        {"task size", {{NOTIFY_BACKUP_TASK_SIZE, 205, 30, 120}}, "0%", 0, false, false, 0},
    };
    // Failure sticks: after an error, progress of 60 of 120 moves the bar to 50 but the text stays
    // on the failure. The end of a task with an error but no failed job still counts one failure,
    // and an f4 of 0 leaves the display at 0% instead of dividing by it.
    for (const Case &c : cases) {
        Open({Guid(1), Guid(2)}, At(8), At(9));
        manager.nextTask = 205;
        Start();
        for (const Event &e : c.events)
            manager.Raise(e.code, e.task, e.f3, e.f4);
        DrainPosted();
        EXPECT_EQ(dialog->GetText(ByTimeBackup::kPercentText), c.percent) << c.what;
        EXPECT_EQ(SendMessageA(dialog->GetProgressBar(), PBM_GETPOS, 0, 0), c.bar) << c.what;
        EXPECT_EQ(Enabled(ByTimeBackup::kOkId), c.okEnabled) << c.what;
        EXPECT_EQ(dialog->IsFinished(), c.finished) << c.what;
        const std::vector<ShownBox> boxes = TakeShownBoxes();
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u) << c.what;
            // The total of 2 is the number of channels in the task. The export folder is empty, so
            // the box says that nothing was kept.
            EXPECT_EQ(boxes[0].text, FailText(c.box, 2) + "\n" + Text("IDCS_EXPORT_KEPT_NONE")) << c.what;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.what;
        }
        // OK closes a dialog whose task ended, finished or failed.
        Ok();
        // OK closes the window exactly in the cases where the task ended. In the others it is
        // ignored, and in neither does it create a task.
        EXPECT_EQ(IsWindow(dialog->GetHwnd()) != 0, !c.finished) << c.what;
        EXPECT_TRUE(Matching(TakeRoutes(), "mgr.Create").empty()) << c.what;
        EXPECT_TRUE(Boxes().empty()) << c.what;
    }
}

// After a failed export the box names, as kept shorter than asked, only
// what holds a record cut short: of a channel's AVI files the one begun
// last at or before its first missing second, a backup folder when any
// record fell short; complete files, files of another channel and a
// record of which nothing was written add none (after a failed write all
// it keeps), and what the target held before is left alone. A record that lacks frames for a failed write says
// why (a full target by name); "could not be read" only where the reader
// gave nothing.
TEST_F(UIByTimeBackup, TheFailureBoxNamesOnlyWhatIsKeptShorterAndWhy)
{
    // Builds the full-target text with "1 KB", the figure expected where one-byte files are kept.
    // The clean-up test below, where nothing is left in the folder, expects "0 KB". It isn't the
    // free room, which the fake leaves at its maximum here.
    const auto fullText = [] {
        std::string full = Text("IDCS_EXPORT_TARGET_FULL");
        return full.replace(full.find("%s"), 2, "1 KB");
    };
    // A shortfall that also says whether a failed write caused it. That flag chooses between
    // "could not be read" and "not written" when missing is 0, and adds the cause to the line.
    const auto cut = [](uint8_t n, uint32_t start, uint32_t end, uint32_t missing, bool writeFailed) {
        backup_shortfall s = Shortfall(n, start, end, missing);
        s.writeFailed = writeFailed;
        return s;
    };
    // Starts with a line break because it follows directly on the first line from FailText.
    const std::string cam2 = "\nCam2  2017-05-23 08:00:00 - 2017-05-23 09:00:00: ";
    // One row per situation. The files are what lies in the folder when the task ends; the Cam22
    // file in the first row checks that a name merely starting with "Cam2" isn't taken for that
    // channel's.
    const struct {
        const char *what;
        std::vector<std::string> files; // "name/" a folder
        std::vector<backup_shortfall> shortfalls;
        uint32_t code; // the write's out-code, 0 none
        std::string box; // after the first line
    } cases[] = {
        {"one record cut among complete ones",
         {"Cam1_20170523080000.avi", "Cam2_20170523080000.avi", "Cam22_20170523080000.avi"},
         {cut(2, At(8), At(9), At(8, 20), false)},
         0,
         cam2 + Text("IDCS_EXPORT_SHORTER") + " 08:20:00 - 09:00:00\n" + Text("IDCS_EXPORT_KEPT") +
             "\nCam2_20170523080000.avi"},
        // Frames handed to the failed write count as written: any file
        // kept may stop short.
        {"a record cut by the full target",
         {"Cam1_20170523080000.avi", "Cam2_20170523080000.avi"},
         {cut(2, At(8), At(9), At(8, 20), true)},
         2,
         cam2 + Text("IDCS_EXPORT_SHORTER") + " 08:20:00 - 09:00:00 " + Text("IDCS_EXPORT_TARGET_FULL_CAUSE") + "\n" +
             fullText() + "\n" + Text("IDCS_EXPORT_KEPT") + "\nCam1_20170523080000.avi\nCam2_20170523080000.avi"},
        {"the channel's file begun last before the gap",
         {"Cam2_20170523080000.avi", "Cam2_20170523083000.avi", "Cam2_20170523084600(001).avi"},
         {[&] {
             // A gap of one minute in the middle, 08:45 to 08:46. Of the channel's files the one
             // begun at 08:30 is the last at or before 08:45, so it alone is named: the 08:00 file
             // ended earlier and the 08:46 file begins after the gap.
             backup_shortfall s = cut(2, At(8, 30), At(9), At(8, 45), false);
             s.missingTo = At(8, 46);
             return s;
         }()},
         0,
         "\nCam2  2017-05-23 08:30:00 - 2017-05-23 09:00:00: " + Text("IDCS_EXPORT_SHORTER") + " 08:45:00 - 08:46:00\n" +
             Text("IDCS_EXPORT_KEPT") + "\nCam2_20170523083000.avi"},
        {"a record that could not be read",
         {"Cam1_20170523080000.avi"},
         {cut(2, At(8), At(9), 0, false)},
         0,
         cam2 + Text("IDCS_EXPORT_UNREAD")},
        {"nothing written for the full target",
         {"Cam1_20170523080000.avi"},
         {cut(2, At(8), At(9), 0, true)},
         2,
         cam2 + Text("IDCS_EXPORT_UNWRITTEN") + " " + Text("IDCS_EXPORT_TARGET_FULL_CAUSE") + "\n" + fullText() +
             "\n" + Text("IDCS_EXPORT_KEPT") + "\nCam1_20170523080000.avi"},
        {"nothing written, the write failed on a target with room",
         {},
         {cut(2, At(8), At(9), 0, true)},
         1,
         cam2 + Text("IDCS_EXPORT_UNWRITTEN") + " " + Text("IDCS_EXPORT_WRITE_FAILED_CAUSE") + "\n" +
             Text("IDCS_EXPORT_KEPT_NONE")},
        {"a backup folder holds the record cut",
         {"{5F0E0DD8-0000-4000-8000-000000000001}/"},
         {cut(2, At(8), At(9), At(8, 20), false)},
         0,
         cam2 + Text("IDCS_EXPORT_SHORTER") + " 08:20:00 - 09:00:00\n" + Text("IDCS_EXPORT_KEPT") +
             "\n{5F0E0DD8-0000-4000-8000-000000000001}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Open({Guid(1), Guid(2)}, At(8), At(9));
        manager.nextTask = 205;
        // Written before the start, so it belongs to what the target held already. No expected box
        // names it, and it must still be there at the end.
        std::ofstream(folder + "/earlier.avi") << "x";
        Start();
        // These files appear after the start, so the dialog takes them for output of this export.
        // A name ending in "/" becomes a folder with a database file in it.
        for (const std::string &name : c.files) {
            if (name.back() == '/') {
                std::filesystem::create_directory(folder + "/" + name);
                std::ofstream(folder + "/" + name + "RecordDB.dat") << "y";
            } else {
                std::ofstream(folder + "/" + name) << "y";
            }
        }
        // Set before the end is raised, because the dialog asks for the shortfalls when it handles
        // that event.
        manager.shortfalls[205] = c.shortfalls;
        if (c.code)
            manager.Raise(NOTIFY_BACKUP_ERROR, 205, 1, c.code);
        // Without a write error the task ends with no failed job, and the shortfall alone makes
        // the export a failure. Both ways the first line says 1 of 2.
        manager.Raise(NOTIFY_BACKUP_TASK_FINISHED, 205, c.code ? 1 : 0, 0);
        DrainPosted();
        const std::vector<ShownBox> boxes = TakeShownBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, FailText(1, 2) + c.box);
        EXPECT_EQ(boxes[0].type, unsigned(MB_OK));
        Ok();
        EXPECT_FALSE(IsWindow(dialog->GetHwnd()));
        EXPECT_TRUE(std::filesystem::exists(folder + "/earlier.avi"));
        Close();
        manager.shortfalls.clear();
        // Empties the folder for the next row, since files left here would be there before its
        // start and so count as earlier content.
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            std::filesystem::remove_all(entry.path());
    }
}

// The box names eight of the things kept at most; more end in "...".
TEST_F(UIByTimeBackup, TheFailureBoxNamesEightOfWhatIsKeptAtMost)
{
    // Eight is the last count shown in full and nine the first that is cut, so the pair pins the
    // limit from both sides.
    for (int count : {8, 9}) {
        SCOPED_TRACE(count);
        Open({Guid(1), Guid(2)}, At(8), At(9));
        manager.nextTask = 205;
        Start();
        // Backup folders: each holds the record cut short.
        manager.shortfalls[205] = {Shortfall(1, At(8), At(9), At(8, 30))};
        std::string names;
        for (int i = 1; i <= count; ++i) {
            const std::string name = "ch" + std::to_string(i);
            std::filesystem::create_directory(folder + "/" + name);
            // Names past the eighth are left out of the expected text. With at most nine folders,
            // the order by number and the order by text are the same.
            names += i <= 8 ? "\n" + name : std::string();
        }
        // Out-code 1 with room to spare, so no full-target line is expected between the record and
        // the list.
        manager.Raise(NOTIFY_BACKUP_ERROR, 205, 1, 1);
        manager.Raise(NOTIFY_BACKUP_TASK_FINISHED, 205, 1, 0);
        DrainPosted();
        const std::vector<ShownBox> boxes = TakeShownBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, FailText(1, 2) + "\nCam1  2017-05-23 08:00:00 - 2017-05-23 09:00:00: " +
                                     Text("IDCS_EXPORT_SHORTER") + " 08:30:00 - 09:00:00\n" +
                                     Text("IDCS_EXPORT_KEPT") + names + (count > 8 ? "\n..." : ""));
        manager.shortfalls.clear();
        Ok();
        Close();
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            std::filesystem::remove_all(entry.path());
    }
}

// The box is made after the dialog's clean-up (its task deleted): a folder
// the backup writer takes away then is named as taken away, not kept. The
// target is full after an out-code 2, or with less than 8 MiB left.
TEST_F(UIByTimeBackup, TheFailureBoxNamesWhatTheCleanUpTookAway_AFullTargetIsSaidToBe)
{
    // The pairs sit on both sides of the limit: 8388607 free bytes count as full and 8388608 do
    // not. Out-code 2 means full whatever the free space says.
    const struct {
        uint32_t code;
        uint64_t free;
        bool full;
    } cases[] = {{1, UINT64_MAX, false}, {1, (8 << 20) - 1, true}, {1, 8 << 20, false}, {2, UINT64_MAX, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", free " << c.free);
        Open({Guid(1), Guid(2)}, At(8), At(9));
        manager.nextTask = 205;
        Start();
        // The writer's folder with its database alone: deleting the task
        // takes it away.
        const std::string made = folder + "/{5F0E0DD8-0000-4000-8000-000000000001}";
        std::filesystem::create_directory(made);
        std::ofstream(made + "/RecordDB.dat") << "db";
        // Runs inside DeleteBackupTask, during the dialog's clean-up. It holds a reference to
        // `made`, which ends with this pass of the loop, so it is taken off again below before the
        // pass is over.
        manager.onDelete = [&](uint32_t) { std::filesystem::remove_all(made); };
        // Lowered after the start on purpose: the export's 10 MB don't fit into 8 MiB, and a low
        // value during Start() would bring up the question about room.
        manager.free = c.free;
        manager.Raise(NOTIFY_BACKUP_ERROR, 205, 1, c.code);
        manager.Raise(NOTIFY_BACKUP_TASK_FINISHED, 205, 1, 0);
        DrainPosted();
        manager.onDelete = nullptr;
        manager.free = UINT64_MAX;
        // The delete is logged once the end has been handled, before the user closes anything. The
        // box can then say truthfully what is left in the folder.
        EXPECT_EQ(Matching(TakeRoutes(), "mgr.Delete"), std::vector<std::string>{"mgr.Delete 205"});
        const std::vector<ShownBox> boxes = TakeShownBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        std::string full = Text("IDCS_EXPORT_TARGET_FULL");
        full.replace(full.find("%s"), 2, "0 KB");
        EXPECT_EQ(boxes[0].text, FailText(1, 2) + (c.full ? "\n" + full : std::string()) + "\n" +
                                     Text("IDCS_EXPORT_KEPT_NONE") + "\n" + Text("IDCS_EXPORT_REMOVED") +
                                     "\n{5F0E0DD8-0000-4000-8000-000000000001}");
        Ok();
        EXPECT_FALSE(IsWindow(dialog->GetHwnd()));
        Close();
        EXPECT_TRUE(Matching(TakeRoutes(), "mgr.Delete").empty()) << "deleted once";
    }
}

// The size shown is what the export takes on its target: the frames for
// AVI files; a backup folder adds its database and tables (17 MiB in the
// stand-in). The room of the target is checked against it: short of it,
// the user is asked.
TEST_F(UIByTimeBackup, AFoldersSizeAddsItsDatabaseAndTables_TheRoomIsCheckedAgainstIt)
{
    constexpr uint64_t kMiB = 1 << 20;
    AnswerSearch(0, {Record(At(8), At(9), 1)});
    AnswerSearch(1, {Record(At(8), At(9), 2)});
    // Choosing an entry with CB_SETCURSEL sends no CBN_SELCHANGE, so the lambda passes the
    // notification on itself; without it the size would not be worked out again.
    const auto choose = [&](int entry) {
        SendMessageA(dialog->GetFormatBox(), CB_SETCURSEL, WPARAM(entry), 0);
        dialog->OnCommand(dialog->GetFormatBox(), backup_form::kFormatBoxId, CBN_SELCHANGE);
        return dialog->GetText(ByTimeBackup::kSizeText);
    };
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kSizeText), "3M");
    // 1 + 2 MiB of frames and 17 MiB for the folder make 20. Both channels go into one folder, so
    // the manager is asked once with both streams, and going back to AVI drops the 17 again.
    EXPECT_EQ(choose(1), "20M");
    EXPECT_EQ(manager.folders, (std::vector<std::vector<uint64_t>>{{1 * kMiB, 2 * kMiB}}));
    EXPECT_EQ(choose(0), "3M");
    choose(1);
    dialog->SetPath(folder);
    // One byte short of the 20 MiB needed. Both figures in the question still round to "20.0 MB",
    // so the box shows the same number twice.
    manager.free = 20 * kMiB - 1;
    ScriptBoxAnswers({IDCANCEL});
    TakeRoutes();
    Ok();
    std::string question = Text("IDCS_EXPORT_NO_ROOM");
    // Each replace uses up the first "%s" left, so the two lines fill the two placeholders from
    // left to right. The second search would fail if the text had just one.
    question.replace(question.find("%s"), 2, "20.0 MB");
    question.replace(question.find("%s"), 2, "20.0 MB");
    EXPECT_EQ(Boxes(), std::vector<std::string>{question + "||" + std::to_string(MB_OKCANCEL)});
    EXPECT_TRUE(Matching(TakeRoutes(), "mgr.Create").empty()) << "cancelled";
    // Exactly the size needed is enough: the question comes up when the room is less than the
    // size, not when it equals it.
    manager.free = 20 * kMiB;
    Ok();
    EXPECT_TRUE(Boxes().empty()) << "room enough";
    EXPECT_EQ(Matching(TakeRoutes(), "mgr.Create").size(), 1u);
}

// A task that ends without a failed job but left records unwritten, or
// written in part, is no success: the text says it failed and the box names
// each record, with the stretch it lacks.
TEST_F(UIByTimeBackup, AnExportThatLeftRecordsOutNamesThemAndIsNoSuccess)
{
    Start();
    // Channel 1 has nothing written of its half hour. Channel 2 has its first ten minutes and
    // lacks 08:20 to 08:50, so the box gives that stretch for it.
    manager.shortfalls[205] = {Shortfall(1, At(8), At(8, 30)), Shortfall(2, At(8, 10), At(8, 50), At(8, 20))};
    manager.Raise(NOTIFY_BACKUP_PROGRESS, 205, 60, 120);
    manager.Raise(NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0);
    DrainPosted();
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kPercentText), Text("IDCS_DOWNLOAD_FAIL"));
    EXPECT_TRUE(dialog->IsFinished());
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The task reported no failed job and two records fell short, yet the count is 1: the
    // shortfalls make the export one failure and are then listed one by one.
    EXPECT_EQ(boxes[0].text, FailText(1, 2) + "\nCam1  2017-05-23 08:00:00 - 2017-05-23 08:30:00: " +
                                 Text("IDCS_EXPORT_UNREAD") + "\nCam2  2017-05-23 08:10:00 - 2017-05-23 08:50:00: " +
                                 Text("IDCS_EXPORT_SHORTER") + " 08:20:00 - 08:50:00\n" +
                                 Text("IDCS_EXPORT_KEPT_NONE"));
    Ok();
    EXPECT_FALSE(IsWindow(dialog->GetHwnd()));

    // Every record written in full: done, no box.
    Open({Guid(1), Guid(2)}, At(8), At(9));
    manager.nextTask = 205;
    manager.shortfalls.clear();
    Start();
    manager.Raise(NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0);
    DrainPosted();
    EXPECT_EQ(dialog->GetText(ByTimeBackup::kPercentText), Text("IDCS_DOWNLOAD_SUCCESS"));
    EXPECT_TRUE(TakeShownBoxes().empty());
}

TEST_F(UIByTimeBackup, CancelWhileRunningStopsTheTaskAndNamesTheShorterFiles)
{
    Start();
    manager.Raise(NOTIFY_BACKUP_PROGRESS, 205, 60, 120);
    DrainPosted();
    // Made after the start, so it counts as output of the cancelled export and is named as kept.
    std::ofstream(folder + "/ch1_20170523080000.avi") << "y";
    dialog->OnCommand(nullptr, ByTimeBackup::kCancelId, 0);
    // Cancel deletes the task itself. Destroying the dialog afterwards must not delete it again,
    // which the check after Close() covers.
    EXPECT_EQ(Matching(TakeRoutes(), "mgr."), std::vector<std::string>{"mgr.Delete 205"});
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text("IDCS_EXPORT_CANCEL_TIPS") + "\n" + Text("IDCS_EXPORT_KEPT") +
                                 "\nch1_20170523080000.avi");
    EXPECT_FALSE(IsWindow(dialog->GetHwnd()));
    Close();
    EXPECT_TRUE(Matching(TakeRoutes(), "mgr.").empty()) << "deleted once";
    // Before a start and after the end cancel only closes.
    for (bool started : {false, true}) {
        // Covers both idle states, never started and already finished. The title bar's close then
        // shows no box, and no delete is in the log when the command returns.
        Open({Guid(1)}, At(8), At(9));
        manager.nextTask = 205;
        if (started) {
            Start();
            manager.Raise(NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0);
            DrainPosted();
        }
        dialog->OnCommand(nullptr, ByTimeBackup::kTitleCloseId, 0);
        EXPECT_TRUE(Boxes().empty()) << started;
        EXPECT_TRUE(Matching(TakeRoutes(), "mgr.Delete").empty()) << started;
    }
}

TEST_F(UIByTimeBackup, CancelAndTitleCloseClose)
{
    for (int id : {ByTimeBackup::kCancelId, ByTimeBackup::kTitleCloseId}) {
        Open({Guid(1)}, At(8), At(9));
        dialog->OnCommand(nullptr, id, 0);
        EXPECT_FALSE(IsWindow(dialog->GetHwnd())) << id;
    }
}

TEST_F(UIByTimeBackup, ClosingDuringAnExportDeletesTheTaskAndFreesLateCopies)
{
    Start();
    // Left undrained on purpose: the observer has been called, but its copy is still in the queue
    // when the dialog is destroyed. Whoever handles the queue must then free the copy without a
    // dialog to give it to.
    manager.Raise(NOTIFY_BACKUP_PROGRESS, 205, 30, 120);
    // The copy is still queued when the dialog goes.
    const HWND window = dialog->GetHwnd();
    Close();
    EXPECT_EQ(Matching(TakeRoutes(), "mgr."), std::vector<std::string>{"mgr.Delete 205"});
    EXPECT_FALSE(IsWindow(window));
    // The manager no longer reaches it.
    manager.Raise(NOTIFY_BACKUP_PROGRESS, 205, 60, 120);
    DrainPosted();
    // Back at the count from SetUp: the queued copy was freed, and the second event, raised after
    // the dialog stopped observing, left nothing behind.
    EXPECT_EQ(LiveUIPayloadCount(), payloads);
}

TEST_F(UIByTimeBackup, DestroyingClosesTheSearchesStillOpen)
{
    TakeRoutes();
    // Closes search 400 in the normal way, so the destructor has just 401 left. A second close of
    // 400 would show up in the log.
    AnswerSearch(0, {Record(At(8), At(9), 10)});
    TakeRoutes();
    Close();
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Close"), std::vector<std::string>{"hub.Close 401"});
    // An answer after the end reaches nobody.
    record_list records{Record(At(8), At(9), 10)};
    const GUID g = Guid(2);
    hub.Answer(401, NOTIFY_RECORD_LIST, &g, &records);
    DrainPosted();
}

// Replaces the first "%d" and copies everything else as it stands: "%s%n %d" keeps its other
// percent signs, so the pattern isn't run as a printf format. "%d%d" with 0 gives "0%d", which
// FailText builds on. Results stop at 255 characters, as the 300-character case shows.
TEST(UIBackupForm, CountTextPutsTheNumberInPlaceOfPercentD)
{
    struct Case {
        std::string pattern;
        size_t count;
        std::string shown;
    } cases[] = {
        {"%d events", 3, "3 events"}, {"%s%n %d", 2, "%s%n 2"}, {"%s%n", 2, "%s%n"},
        {"no count", 4, "no count"},  {"%d%d", 0, "0%d"},       {std::string(300, 'x'), 1, std::string(255, 'x')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(backup_form::CountText(c.pattern, c.count), c.shown) << c.pattern;
}

// Whole-number division rounds down: 119 * 100 / 120 is 99, so 100 appears only when everything is
// done. A total of 0 has no percentage; the function answers false and the caller must not show a
// value.
TEST(UIBackupForm, PercentIsDoneTimesHundredOverTotal)
{
    struct Case {
        uintptr_t done, total;
        bool defined;
        uint32_t percent;
    } cases[] = {{30, 120, true, 25}, {119, 120, true, 99}, {120, 120, true, 100}, {0, 120, true, 0},
                 {30, 0, false, 0}};
    for (const Case &c : cases) {
        uint32_t percent = 0;
        EXPECT_EQ(backup_form::ProgressPercent(c.done, c.total, &percent), c.defined) << c.done << "/" << c.total;
        EXPECT_EQ(percent, c.percent) << c.done << "/" << c.total;
    }
}

// One row of the event list. Its type becomes the mask of the row's own backup task, so the
// default shows up there as 0x2.
event_row_record Row(uint32_t channel, uint32_t start, uint32_t end, uint32_t dataLength, uint32_t type = 0x2)
{
    return event_row_record{channel, start, end, dataLength, type};
}

// Tests the by-event dialog with three rows on channels 1, 2 and 3, of 10, 20 and 5 MB. The sizes
// come with the rows, so no search has to be answered before OK.
class UIByEventBackup : public UIByTimeBackup {
protected:
    void SetUp() override
    {
        UIByTimeBackup::SetUp();
        Close();
        Events({Row(1, At(8), At(9), 10), Row(2, At(10), At(11), 20, 0x4), Row(3, At(12), At(13), 5)});
    }
    void TearDown() override
    {
        // The dialog must be gone before the base TearDown drains the queue, counts the payloads
        // and destroys the main window.
        events.reset();
        SetCurrentUpperDialog(nullptr);
        UIByTimeBackup::TearDown();
    }
    void Events(const std::list<event_row_record> &rows)
    {
        // The old dialog is destroyed before its successor is made, so two never observe the
        // manager together. The routes are dropped at the end, and a test sees just what happens
        // from its OK on.
        events.reset();
        events = std::make_unique<ByEventBackup>(main, nullptr, hub, manager);
        SetCurrentUpperDialog(events.get());
        events->InitControls();
        events->SetEvents(rows);
        events->SetPath(folder);
        TakeRoutes();
    }
    void EventOk() { events->OnCommand(nullptr, ByEventBackup::kOkId, 0); }
    std::string EventBox(const char *key, const char *path = nullptr)
    {
        return Text(key) + (path ? "\n" + std::string(path) : "") + "||" + std::to_string(MB_OK);
    }

    std::unique_ptr<ByEventBackup> events;
};

TEST_F(UIByEventBackup, ShowsTheCountAndTheTotalAndStartsOneTaskPerRow)
{
    EXPECT_EQ(events->GetText(ByEventBackup::kCountText), backup_form::CountText(Text("IDCS_NUM_D"), 3));
    EXPECT_EQ(events->GetText(ByEventBackup::kSizeText), "35M");
    EventOk();
    // Each row becomes a task of one channel with the row's own range and type, created and
    // started before the next row's turn. The ids 205 to 207 are the ones the later tests name in
    // their events.
    EXPECT_EQ(Matching(TakeRoutes(), "mgr."),
              (std::vector<std::string>{
                  "mgr.Create " + folder + " 1 " + std::to_string(At(8)) + " " + std::to_string(At(9)) + " 0x2 2 zero",
                  "mgr.Start 205",
                  "mgr.Create " + folder + " 1 " + std::to_string(At(10)) + " " + std::to_string(At(11)) +
                      " 0x4 2 zero",
                  "mgr.Start 206",
                  "mgr.Create " + folder + " 1 " + std::to_string(At(12)) + " " + std::to_string(At(13)) +
                      " 0x2 2 zero",
                  "mgr.Start 207"}));
    ASSERT_EQ(manager.created.size(), 3u);
    for (uint8_t i = 0; i < 3; ++i) {
        const GUID expected = Guid(uint8_t(i + 1));
        EXPECT_EQ(std::memcmp(&manager.created[i], &expected, sizeof(GUID)), 0) << int(i);
    }
    EventOk();
    EXPECT_TRUE(Matching(TakeRoutes(), "mgr.Create").empty()) << "started once";
    EXPECT_FALSE(IsWindowEnabled(events->GetButton(ByEventBackup::kOkId)->GetHwnd()));
}

// A task a row, each into a backup folder of its own: each folder's size
// adds its database and tables.
TEST_F(UIByEventBackup, AFolderEachRowTakesItsDatabaseAndTables)
{
    SendMessageA(events->GetFormatBox(), CB_SETCURSEL, 1, 0);
    events->OnCommand(events->GetFormatBox(), backup_form::kFormatBoxId, CBN_SELCHANGE);
    EXPECT_EQ(events->GetText(ByEventBackup::kSizeText), "86M") << "35 MiB of frames and 3 x 17 MiB";
    // Three questions of one stream each, against the by-time dialog's single question for all its
    // channels. That is where the 3 x 17 MiB come from: 35 + 51 = 86.
    EXPECT_EQ(manager.folders,
              (std::vector<std::vector<uint64_t>>{{10u << 20}, {20u << 20}, {5u << 20}}));
}

TEST_F(UIByEventBackup, NoRowsShowCountZeroAndFindNoData)
{
    Events({});
    EXPECT_EQ(events->GetText(ByEventBackup::kCountText), backup_form::CountText(Text("IDCS_NUM_D"), 0));
    EXPECT_EQ(events->GetText(ByEventBackup::kSizeText), "0M");
    EventOk();
    EXPECT_EQ(Boxes(), std::vector<std::string>{EventBox("IDCS_NO_REC_DATA")});
    EXPECT_TRUE(Matching(TakeRoutes(), "mgr.").empty());
    // Still without rows, but now the box is about the folder: the path is checked before the
    // data.
    events->SetPath(folder + "/missing");
    EventOk();
    EXPECT_EQ(Boxes(), std::vector<std::string>{EventBox("IDCS_SELECT_PATH_ERROR", (folder + "/missing").c_str())});
}

TEST_F(UIByEventBackup, ARowWhoseNodeIsGoneIsSkipped)
{
    // Node 9 is above the hub's 3, so NodeGuid refuses it. The row is passed over without a box,
    // and the one after it is still exported.
    Events({Row(9, At(8), At(9), 10), Row(2, At(10), At(11), 20)});
    EventOk();
    EXPECT_EQ(Matching(TakeRoutes(), "mgr.Create").size(), 1u);
    ASSERT_EQ(manager.created.size(), 1u);
    const GUID expected = Guid(2);
    EXPECT_EQ(std::memcmp(&manager.created[0], &expected, sizeof(GUID)), 0);
    EXPECT_EQ(events->GetTasks().size(), 1u);
}

TEST_F(UIByEventBackup, MeanProgressOfItsTasks)
{
    const std::string success = Text("IDCS_DOWNLOAD_SUCCESS");
    const std::string oneFailed = backup_form::CountText(Text("IDCS_EXPORT_FAILED_D"), 1);
    // As in the by-time test: f3 and f4 are done and total for progress, and f3 is the number of
    // failed jobs at the end of a task.
    struct Event {
        uint32_t code, task;
        uintptr_t f3, f4;
    };
    // finished: every task ended and OK closes; box: the failed count of
    // the box that ends a failed export (0: no box).
    struct Case {
        const char *what;
        std::vector<Event> events;
        std::string percent;
        int bar;
        bool finished;
        size_t box;
    } cases[] = {
        {"100, 50, 0",
         {{NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0}, {NOTIFY_BACKUP_PROGRESS, 206, 60, 120}},
         "50%", 50, false, 0},
        {"all finished",
         {{NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0},
          {NOTIFY_BACKUP_TASK_FINISHED, 206, 0, 0},
          {NOTIFY_BACKUP_TASK_FINISHED, 207, 0, 0}},
         success, 100, true, 0},
        // A failed task has ended too.
        {"one failed",
         {{NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0},
          {NOTIFY_BACKUP_ERROR, 206, 3, 9},
          {NOTIFY_BACKUP_TASK_FINISHED, 206, 1, 0},
          {NOTIFY_BACKUP_TASK_FINISHED, 207, 0, 0}},
         oneFailed, 100, true, 1},
        {"one failed, one running",
         {{NOTIFY_BACKUP_TASK_FINISHED, 205, 1, 0}, {NOTIFY_BACKUP_PROGRESS, 206, 60, 120}},
         oneFailed, 50, false, 0},
        {"two failed",
         {{NOTIFY_BACKUP_TASK_FINISHED, 205, 1, 0},
          {NOTIFY_BACKUP_TASK_FINISHED, 206, 2, 0},
          {NOTIFY_BACKUP_TASK_FINISHED, 207, 0, 0}},
         backup_form::CountText(Text("IDCS_EXPORT_FAILED_D"), 2), 100, true, 2},
        {"f4 = 0 and another task", {{NOTIFY_BACKUP_PROGRESS, 205, 30, 0}, {NOTIFY_BACKUP_PROGRESS, 208, 30, 30}},
         "0%", 0, false, 0},
        // An error of the manager is a failure even if no job is counted.
        {"an error, no failed job counted",
         {{NOTIFY_BACKUP_ERROR, 205, 3, 9},
          {NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0},
          {NOTIFY_BACKUP_TASK_FINISHED, 206, 0, 0},
          {NOTIFY_BACKUP_TASK_FINISHED, 207, 0, 0}},
         oneFailed, 100, true, 1},
    };
    // The bar is the mean over all three tasks. One finished, one at 60 of 120 and one not begun
    // give (100 + 50 + 0) / 3 = 50. A failed task counts as 100 once it has ended, so the bar
    // still fills up. The failed count is of tasks, not jobs: a task ending with two failed jobs
    // adds one.
    for (const Case &c : cases) {
        manager.nextTask = 205;
        Events({Row(1, At(8), At(9), 10), Row(2, At(10), At(11), 20), Row(3, At(12), At(13), 5)});
        EventOk();
        for (const Event &e : c.events)
            manager.Raise(e.code, e.task, e.f3, e.f4);
        DrainPosted();
        EXPECT_EQ(events->GetText(ByEventBackup::kPercentText), c.percent) << c.what;
        EXPECT_EQ(SendMessageA(events->GetProgressBar(), PBM_GETPOS, 0, 0), c.bar) << c.what;
        EXPECT_EQ(events->IsFinished(), c.finished) << c.what;
        EXPECT_EQ(IsWindowEnabled(events->GetButton(ByEventBackup::kOkId)->GetHwnd()) != 0, c.finished) << c.what;
        const std::vector<ShownBox> boxes = TakeShownBoxes();
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u) << c.what;
            // Compares the first line of the box alone, the failed tasks out of 3; what follows is
            // covered by the tests of the box itself.
            EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\n')), FailText(c.box, 3)) << c.what;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.what;
        }
        // OK closes once every task ended, finished or failed.
        EventOk();
        EXPECT_EQ(IsWindow(events->GetHwnd()) != 0, !c.finished) << c.what;
        TakeRoutes();
    }
}

// One event of three could not be read: its task ended without a failed
// job but wrote nothing. It counts as failed and the box names it.
TEST_F(UIByEventBackup, AnEventNotWrittenFailsItsTaskAndIsNamed)
{
    EventOk();
    // Task 206 is the second row's. The entry is in place before any task ends, since the dialog
    // may ask for it as soon as 206 does.
    manager.shortfalls[206] = {Shortfall(2, At(10), At(11))};
    for (uint32_t task : {205u, 206u, 207u})
        manager.Raise(NOTIFY_BACKUP_TASK_FINISHED, task, 0, 0);
    DrainPosted();
    EXPECT_EQ(events->GetText(ByEventBackup::kPercentText),
              backup_form::CountText(Text("IDCS_EXPORT_FAILED_D"), 1));
    EXPECT_TRUE(events->IsFinished());
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, FailText(1, 3) + "\nCam2  2017-05-23 10:00:00 - 2017-05-23 11:00:00: " +
                                 Text("IDCS_EXPORT_UNREAD") + "\n" + Text("IDCS_EXPORT_KEPT_NONE"));
}

TEST_F(UIByEventBackup, CancelWhileRunningStopsEveryTaskOnce)
{
    EventOk();
    manager.Raise(NOTIFY_BACKUP_TASK_FINISHED, 205, 0, 0);
    DrainPosted();
    TakeRoutes();
    events->OnCommand(nullptr, ByEventBackup::kCancelId, 0);
    // Task 205 had already ended but is deleted along with the two still running: the dialog holds
    // on to each task it made until it closes.
    EXPECT_EQ(Matching(TakeRoutes(), "mgr."),
              (std::vector<std::string>{"mgr.Delete 205", "mgr.Delete 206", "mgr.Delete 207"}));
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text("IDCS_EXPORT_CANCEL_TIPS") + "\n" + Text("IDCS_EXPORT_KEPT_NONE"));
    EXPECT_FALSE(IsWindow(events->GetHwnd()));
    events.reset();
    EXPECT_TRUE(Matching(TakeRoutes(), "mgr.").empty());
}

TEST_F(UIByEventBackup, ClosingDeletesEveryTaskAndFreesLateCopies)
{
    EventOk();
    manager.Raise(NOTIFY_BACKUP_PROGRESS, 205, 30, 120);
    TakeRoutes();
    events.reset();
    EXPECT_EQ(Matching(TakeRoutes(), "mgr."),
              (std::vector<std::string>{"mgr.Delete 205", "mgr.Delete 206", "mgr.Delete 207"}));
    // The dialog has left the manager's observers, so this event finds nobody and adds no payload.
    // The copy from the first event is freed by the drain.
    manager.Raise(NOTIFY_BACKUP_PROGRESS, 205, 60, 120);
    DrainPosted();
    EXPECT_EQ(LiveUIPayloadCount(), payloads);
}

TEST_F(UIByEventBackup, BothBackupDialogsFollowTheirLayoutTables)
{
    // W 500, H 320: OK at W-180, cancel at W-100, the bar at H-90 W-80 wide,
    // the percent text at W/2-90.
    const Layout byTime{500,
                        320,
                        {{ByTimeBackup::kBrowseId, "400,190,60,30"},
                         {ByTimeBackup::kOkId, "320,260,60,30"},
                         {ByTimeBackup::kCancelId, "400,260,60,30"}},
                        "120,160,340",
                        {"40,60,80,30", "120,60,200,30", "40,90,80,30", "120,90,200,30", "40,125,80,30",
                         "120,125,100,30", "40,160,80,30", "40,190,80,30", "120,190,270,30",
                         "40,230,420,10", "160,260,90,30"},
                        {{ByTimeBackup::kStartText, "120,60,200,30"},
                         {ByTimeBackup::kEndText, "120,90,200,30"},
                         {ByTimeBackup::kSizeText, "120,125,100,30"},
                         {ByTimeBackup::kPathText, "120,190,270,30"},
                         {ByTimeBackup::kPercentText, "160,260,90,30"}}};
    // One row of text fewer than by time, so the format box and the path sit higher. The bar, the
    // percent text, OK and cancel are at the same places in both, as they are set from the
    // window's width and height.
    const Layout byEvent{500,
                         320,
                         {{ByEventBackup::kBrowseId, "400,160,60,30"},
                          {ByEventBackup::kOkId, "320,260,60,30"},
                          {ByEventBackup::kCancelId, "400,260,60,30"}},
                         "120,125,340",
                         {"40,60,80,30", "120,60,100,30", "40,90,80,30", "120,90,100,30", "40,125,80,30",
                          "40,160,80,30", "120,160,270,30", "40,230,420,10", "160,260,90,30"},
                         {{ByEventBackup::kCountText, "120,60,100,30"},
                          {ByEventBackup::kSizeText, "120,90,100,30"},
                          {ByEventBackup::kPathText, "120,160,270,30"},
                          {ByEventBackup::kPercentText, "160,260,90,30"}}};
    ExpectLayout(*events, byEvent, "by event");
    Open({Guid(1)}, At(8), At(9));
    ExpectLayout(*dialog, byTime, "by time");
}

// Tests the clip dialog on channels 1 to 3. It is registered as the current dialog and not as the
// upper one the backup dialogs use, so its TearDown clears that registration before the base goes
// on.
class UIClipDialog : public UIByTimeBackup {
protected:
    void SetUp() override
    {
        UIByTimeBackup::SetUp();
        Close();
        // The position is later than the mark, so the dialog has to put the two in order before it
        // can search.
        Clip(At(9), At(8), {1, 2, 3});
    }
    void TearDown() override
    {
        clip.reset();
        SetCurrentDialog(nullptr);
        UIByTimeBackup::TearDown();
    }
    void Clip(uint32_t position, uint32_t mark, const ChannelIdList &ids)
    {
        clip.reset();
        hub.searches.clear();
        // The play state is read through a callback when the dialog asks for it. A test can
        // therefore set `reading` after the dialog is made, right before it presses reselect.
        clip = std::make_unique<ClipDialog>(main, nullptr, [this] { return reading; }, hub, manager);
        SetCurrentDialog(clip.get());
        clip->InitControls();
        // Drops the routes of building the dialog but keeps those of SetRange and SetChannels, so
        // a test finds the searches of the clip in the log.
        TakeRoutes();
        clip->SetRange(position, mark);
        clip->SetChannels(ids);
        clip->SetPath(folder);
    }
    void ClipOk() { clip->OnCommand(nullptr, ClipDialog::kOkId, 0); }
    // Every search answered with 10 MB of records.
    void AnswerAll()
    {
        // Each search gets one record of 10 MB, so three channels show "30M".
        for (size_t i = 0; i < hub.searches.size(); ++i)
            AnswerSearch(i, {Record(At(8), At(9), 10)});
        TakeRoutes();
    }
    void Uncheck(int k)
    {
        // BM_SETCHECK changes the box without sending BN_CLICKED, so the click is passed to the
        // dialog by hand.
        SendMessageA(clip->GetChannelBox(k), BM_SETCHECK, BST_UNCHECKED, 0);
        clip->OnCommand(clip->GetChannelBox(k), CheckBox::kId, BN_CLICKED);
    }

    // Declared before the dialog so that it outlives it: the callback given to the dialog reads
    // this member.
    ClipPlayReading reading;
    std::unique_ptr<ClipDialog> clip;
};

TEST_F(UIClipDialog, TheRangeIsOrderedAndEveryChannelSearchedForAllTypes)
{
    EXPECT_EQ(clip->GetStart(), At(8));
    EXPECT_EQ(clip->GetEnd(), At(9));
    EXPECT_EQ(clip->GetText(ClipDialog::kStartText), "2017-05-23 08:00:00");
    EXPECT_EQ(clip->GetText(ClipDialog::kEndText), "2017-05-23 09:00:00");
    const std::string range = std::to_string(At(8)) + " " + std::to_string(At(9));
    EXPECT_EQ(Matching(TakeRoutes(), "hub.Open"),
              (std::vector<std::string>{"hub.Open 1 " + range + " 0xffffffff 259 1",
                                        "hub.Open 2 " + range + " 0xffffffff 259 1",
                                        "hub.Open 3 " + range + " 0xffffffff 259 1"}));
    // The boxes stand in rows of three, 140 apart across and 30 down. Box 4 is at 150 + 140 = 290
    // and 165 + 30 = 195. All of them exist from the start; those without a channel are hidden.
    for (int k = 0; k < ClipDialog::kChannelBoxes; ++k) {
        EXPECT_EQ((GetWindowLongA(clip->GetChannelBox(k), GWL_STYLE) & WS_VISIBLE) != 0, k < 3) << k;
        EXPECT_EQ(PlaceInParent(clip->GetChannelBox(k)),
                  std::to_string(150 + 140 * (k % 3)) + "," + std::to_string(165 + 30 * (k / 3)) + ",100,20")
            << k;
    }
    Clip(At(8), At(9), {1, 2, 3});
    EXPECT_EQ(clip->GetStart(), At(8));
    EXPECT_EQ(clip->GetEnd(), At(9));
}

TEST_F(UIClipDialog, ShowsAndSearchesAtMostSixteenChannels)
{
    // Lets channel 17 resolve to a GUID. Otherwise the hub would refuse it, and 16 searches would
    // say nothing about the dialog's own limit.
    hub.nodes = 17;
    for (unsigned count : {16u, 17u}) {
        ChannelIdList ids;
        for (unsigned id = 1; id <= count; ++id)
            ids.push_back(id);
        Clip(At(9), At(8), ids);
        EXPECT_EQ(Matching(TakeRoutes(), "hub.Open").size(), 16u) << count << " channels";
        EXPECT_NE(GetWindowLongA(clip->GetChannelBox(15), GWL_STYLE) & WS_VISIBLE, 0) << count << " channels";
    }
}

TEST_F(UIClipDialog, ExportsTheCheckedChannelsOfTheClipForAllTypes)
{
    // Pressed before any search is answered: without data the dialog refuses and stays usable, and
    // the same dialog exports further down.
    ClipOk();
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("IDCS_NO_REC_DATA")});
    AnswerAll();
    EXPECT_EQ(clip->GetText(ClipDialog::kSizeText), "30M");
    Uncheck(0);
    // Unchecking a channel leaves the size alone: it stays the sum over all the channels searched,
    // not over those checked.
    EXPECT_EQ(clip->GetText(ClipDialog::kSizeText), "30M");
    ClipOk();
    EXPECT_EQ(Matching(TakeRoutes(), "mgr."),
              (std::vector<std::string>{"mgr.Create " + folder + " 2 " + std::to_string(At(8)) + " " +
                                            std::to_string(At(9)) + " 0xffffffff 2 zero",
                                        "mgr.Start 205"}));
    // The unchecked first channel is left out and the others keep their order, so the task gets
    // GUIDs 2 and 3.
    ASSERT_EQ(manager.created.size(), 2u);
    const GUID second = Guid(2), third = Guid(3);
    EXPECT_EQ(std::memcmp(&manager.created[0], &second, sizeof(GUID)), 0);
    EXPECT_EQ(std::memcmp(&manager.created[1], &third, sizeof(GUID)), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(IsWindowEnabled(clip->GetChannelBox(k))) << k;
}

TEST_F(UIClipDialog, NoCheckedChannelWarnsAndLeavesEveryControlWorking)
{
    AnswerAll();
    // Data has been found for all three channels, so the refusal that follows comes from the check
    // boxes and not from a missing size.
    for (int k = 0; k < 3; ++k)
        Uncheck(k);
    ClipOk();
    std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text("IDCS_WARNING"));
    EXPECT_EQ(boxes[0].caption, Text("IDCS_SELECT_CHANNEL_PLEASE"));
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK));
    EXPECT_TRUE(Matching(TakeRoutes(), "mgr.").empty());
    // Nothing was locked and the clip is the one marked.
    for (int id : {ClipDialog::kOkId, ClipDialog::kBrowseId, ClipDialog::kCancelId, ClipDialog::kReselectId})
        EXPECT_TRUE(IsWindowEnabled(clip->GetButton(id)->GetHwnd())) << id;
    EXPECT_TRUE(IsWindowEnabled(clip->GetFormatBox()));
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(IsWindowEnabled(clip->GetChannelBox(k))) << k;
    EXPECT_FALSE(clip->IsStarted());
    EXPECT_EQ(clip->GetStart(), At(8));
    EXPECT_EQ(clip->GetEnd(), At(9));
    // A channel checked again exports it.
    SendMessageA(clip->GetChannelBox(1), BM_SETCHECK, BST_CHECKED, 0);
    // The box was checked with the message alone, without a click notification, so the dialog must
    // read the boxes themselves when OK is pressed.
    ClipOk();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Matching(TakeRoutes(), "mgr."),
              (std::vector<std::string>{"mgr.Create " + folder + " 1 " + std::to_string(At(8)) + " " +
                                            std::to_string(At(9)) + " 0xffffffff 2 zero",
                                        "mgr.Start 205"}));
    EXPECT_FALSE(IsWindowEnabled(clip->GetButton(ClipDialog::kOkId)->GetHwnd()));
}

// Play states 1, 2 and 3 move the end to the play position; 0, 4, 5, 6 and 8 move the start. The
// range is then ordered: from 08:00 to 09:00, state 1 at 07:00 moves the end before the start and
// gives 07:00 to 08:00, and state 0 at 10:00 gives 09:00 to 10:00.
TEST_F(UIClipDialog, ReselectMovesTheEndWhilePlayingForwardElseTheStart)
{
    struct Case {
        int state;
        uint32_t position, start, end;
    } cases[] = {
        {0, At(8, 30), At(8, 30), At(9)}, {1, At(8, 30), At(8), At(8, 30)}, {2, At(9, 30), At(8), At(9, 30)},
        {3, At(8, 30), At(8), At(8, 30)}, {4, At(8, 30), At(8, 30), At(9)}, {5, At(7), At(7), At(9)},
        {6, At(8, 30), At(8, 30), At(9)}, {8, At(8, 30), At(8, 30), At(9)},
        // A move past the other end is ordered again.
        {1, At(7), At(7), At(8)},         {0, At(10), At(9), At(10)},
    };
    for (const Case &c : cases) {
        Clip(At(9), At(8), {1, 2});
        TakeRoutes();
        reading = ClipPlayReading{c.state, c.position};
        clip->OnCommand(nullptr, ClipDialog::kReselectId, 0);
        EXPECT_EQ(clip->GetStart(), c.start) << c.state << " " << c.position;
        EXPECT_EQ(clip->GetEnd(), c.end) << c.state << " " << c.position;
        const std::string range = std::to_string(c.start) + " " + std::to_string(c.end);
        // A changed range makes the earlier answers useless, so each channel is searched again,
        // over the new range.
        EXPECT_EQ(Matching(TakeRoutes(), "hub.Open"),
                  (std::vector<std::string>{"hub.Open 1 " + range + " 0xffffffff 259 1",
                                            "hub.Open 2 " + range + " 0xffffffff 259 1"}))
            << c.state;
    }
    for (int state : {1, 0}) {
        Clip(At(9), At(8), {1, 2});
        TakeRoutes();
        // The position is the end that this state would move: 09:00 for the end in state 1, 08:00
        // for the start in state 0. Nothing changes, so no new search may be opened.
        reading = ClipPlayReading{state, state ? At(9) : At(8)};
        clip->OnCommand(nullptr, ClipDialog::kReselectId, 0);
        EXPECT_TRUE(Matching(TakeRoutes(), "hub.Open").empty()) << "the same position, state " << state;
    }
}

TEST_F(UIClipDialog, ProgressEndsOnTheClipTexts)
{
    struct Case {
        uint32_t code;
        uintptr_t f3;
        std::string percent;
        bool finished;
    } cases[] = {
        {NOTIFY_BACKUP_PROGRESS, 30, "25%", false},
        {NOTIFY_BACKUP_TASK_FINISHED, 0, Text("IDCS_CLIP_SUCCESS"), true},
        // A failed task ends too; an error alone does not end it.
        {NOTIFY_BACKUP_TASK_FINISHED, 2, Text("IDCS_CLIP_FAIL"), true},
        {NOTIFY_BACKUP_ERROR, 3, Text("IDCS_CLIP_FAIL"), false},
    };
    for (const Case &c : cases) {
        manager.nextTask = 205;
        Clip(At(9), At(8), {1});
        AnswerAll();
        ClipOk();
        ASSERT_EQ(clip->GetTaskId(), 205u);
        TakeRoutes();
        // The 120 is passed with each code but matters as the total for progress, where 30 of 120
        // is 25%.
        manager.Raise(c.code, 205, c.f3, 120);
        DrainPosted();
        EXPECT_EQ(clip->GetText(ClipDialog::kPercentText), c.percent) << c.code;
        EXPECT_EQ(clip->IsFinished(), c.finished) << c.code;
        // The boxes of failed exports are covered by the by-time tests; here they are just cleared
        // away.
        TakeShownBoxes();
        ClipOk();
        EXPECT_EQ(IsWindow(clip->GetHwnd()) != 0, !c.finished) << c.code;
        EXPECT_TRUE(Matching(TakeRoutes(), "mgr.Create").empty()) << c.code;
    }
}

TEST_F(UIClipDialog, ClosingDuringTheExportDeletesTheTask)
{
    AnswerAll();
    ClipOk();
    manager.Raise(NOTIFY_BACKUP_PROGRESS, 205, 30, 120);
    TakeRoutes();
    // The progress copy is still queued at this point, so the drain below has to free it without
    // the dialog.
    clip.reset();
    EXPECT_EQ(Matching(TakeRoutes(), "mgr."), std::vector<std::string>{"mgr.Delete 205"});
    DrainPosted();
    EXPECT_EQ(LiveUIPayloadCount(), payloads);
}

TEST_F(UIClipDialog, FollowsItsLayoutTable)
{
    // W 600, H 560; the channel boxes are pinned above.
    const Layout clipLayout{600,
                            560,
                            {{ClipDialog::kBrowseId, "500,410,60,30"},
                             {ClipDialog::kReselectId, "40,500,60,30"},
                             {ClipDialog::kOkId, "420,500,60,30"},
                             {ClipDialog::kCancelId, "500,500,60,30"}},
                            "120,370,440",
                            {"40,60,80,30", "120,60,200,30", "40,90,80,30", "120,90,200,30", "40,125,80,30",
                             "120,125,100,30", "40,160,80,30", "130,160,430,190", "40,370,80,30",
                             "40,410,80,30", "120,410,370,30", "40,470,520,10", "210,500,90,30"},
                            {{ClipDialog::kStartText, "120,60,200,30"},
                             {ClipDialog::kEndText, "120,90,200,30"},
                             {ClipDialog::kSizeText, "120,125,100,30"},
                             {ClipDialog::kPathText, "120,410,370,30"},
                             {ClipDialog::kPercentText, "210,500,90,30"}}};
    // The same offsets as in the backup dialogs, in a window of 600 by 560: OK at 600 - 180 = 420,
    // cancel at 500, the bar at 560 - 90 = 470 and 520 wide, the percent text at 600 / 2 - 90 =
    // 210.
    ExpectLayout(*clip, clipLayout, "clip");
}

TEST_F(UIClipDialog, AListWithoutChannelIsReportedAndDropped)
{
    record_list records{Record(At(8), At(9), 9)};
    {
        wintest::ExpectReports reports;
        // Answers the first of the three searches without a channel, which is reported on both
        // threads as in the by-time dialog.
        hub.Answer(hub.searches.begin()->first, NOTIFY_RECORD_LIST, nullptr, &records);
        DrainPosted();
        EXPECT_EQ(reports.Places(), (std::vector<std::string>{"InterFace\\ClipDialog:337", "InterFace\\ClipDialog:386"}));
    }
    EXPECT_EQ(clip->GetSize(), 0u);
    // Of three searches two are still pending: the bad answer adds no size but ends its own
    // search, so the dialog doesn't wait for it any longer.
    EXPECT_EQ(clip->PendingCount(), 2u);
}

TEST_F(UIClipDialog, AMissingProgressCopyOfEachDialogIsReported)
{
    Open({Guid(1)}, At(8), At(9));
    auto events = std::make_unique<ByEventBackup>(main, nullptr, hub, manager);
    events->InitControls();
    wintest::ExpectReports reports;
    // Calls the slots directly, as no event of the manager can arrive without its copy. Each
    // dialog reports the null once, at its own place, and returns without touching its display;
    // the clip dialog's text still reads "0%".
    dialog->slot_backupProgress(nullptr);
    events->slot_backupProgress(nullptr);
    clip->slot_backupProgress(nullptr);
    EXPECT_EQ(reports.Places(), (std::vector<std::string>{"InterFace\\byTimeBackup:284", "InterFace\\byEventBackup:144",
                                                          "InterFace\\ClipDialog:438"}));
    EXPECT_EQ(clip->GetText(ClipDialog::kPercentText), "0%");
}

} // namespace

} // namespace backup_dialogs_test
