// Application messages: each number reaches its handler with its payload,
// registries keep their first handler, bindings end with their owners, and
// every payload is freed exactly once whether it is delivered or not.
#include "interface/ui_test_support.h"

#include "interface/shell/ui_dispatcher.h"
#include "streamctrl/hub/event_notify_code.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace dispatcher_test {

using namespace uitest;
using MV_INTERACTION_DEF::event_notify_param;

namespace {

// PostOf and SlotOf both switch on this kind and must produce the same text for it; a new kind
// needs a case in both.
enum class K { None, Bool, Int, Unsigned, Date, Ids, Info, Event, Folder, Raw };

// The slot table: every number with the payload its posters send.
struct SlotRow {
    UINT message;
    K kind;
};
// The kind has to match what the dispatcher expects for the number, or the post in PostOf is
// refused and its check fails. The rows must also be numbers that BindUISlot accepts; registry
// numbers are refused there and are tested by name instead.
constexpr SlotRow kSlotTable[] = {
    {1025, K::None}, {1026, K::Bool},     {1030, K::Ids},      {1031, K::Date},   {1033, K::Unsigned},
    {1041, K::Event}, {1067, K::Int},     {1068, K::Int},      {1069, K::Int},    {1074, K::Raw},
    {1075, K::Raw},   {1079, K::Int},     {1084, K::Unsigned}, {1085, K::Ids},    {1094, K::Info},
    {1104, K::Event}, {1114, K::Event},   {1115, K::None},     {1116, K::Event},  {1117, K::Event},
    {1118, K::Unsigned}, {1119, K::Event}, {1120, K::Event},   {1121, K::Event},  {1124, K::Folder},
    {1125, K::Raw},   {1126, K::Int},     {1127, K::Bool},     {1134, K::Event},
};

// The fields are code, subcode, id, parameter, value and extra. The last three stay 0, so a copy
// made from this event has no pointer to follow.
event_notify_param Event(uint32_t code, uint32_t id)
{
    return event_notify_param{code, 0, id, 0, 0, 0};
}

// Posts a value of the kind; the text the slot below records for it.
std::string PostOf(HWND to, UINT n, K kind)
{
    switch (kind) {
    case K::None:
        EXPECT_TRUE(PostUIMessage(to, n));
        return "none";
    case K::Bool:
        EXPECT_TRUE(PostUIMessage(to, n, true));
        return "bool 1";
    case K::Int:
        EXPECT_TRUE(PostUIMessage(to, n, -7));
        return "int -7";
    case K::Unsigned:
        // The value is above the largest 32-bit int, 2,147,483,647, so a detour through a signed
        // int would come out as a negative number in the recorded text.
        EXPECT_TRUE(PostUIMessage(to, n, 4000000000u));
        return "unsigned 4000000000";
    case K::Date: {
        PDate d;
        // SetDate takes day, month, year, while ToString() gives the year first.
        d.SetDate(23, 5, 2017);
        EXPECT_TRUE(PostUIMessage(to, n, d));
        return "date 2017-05-23";
    }
    case K::Ids:
        EXPECT_TRUE(PostUIMessage(to, n, ChannelIdList{124, 7}));
        return "ids 124 7";
    case K::Info:
        EXPECT_TRUE(PostUIMessage(to, n, __ChannelInfo{{3}, 86400, 172799, 5}));
        return "info 3 86400";
    case K::Event:
        EXPECT_TRUE(PostUIMessage(to, n, UIEventCopy::Make(Event(770, 42))));
        return "event 770 42";
    case K::Folder: {
        // NewUIPayload makes the object part of the live payload count. The move hands ownership
        // to the post, which has to free it even when it is refused, so path must not be used
        // afterwards.
        UIFolderPathPtr path(NewUIPayload<UIFolderPath>());
        std::strcpy(path->path, "/media/backup");
        EXPECT_TRUE(PostUIMessage(to, n, std::move(path)));
        return "folder /media/backup";
    }
    case K::Raw:
        // Raw numbers carry two plain words and own nothing, so they go through a call of their
        // own; PostUIRaw refuses a number that has a payload.
        EXPECT_TRUE(PostUIRaw(to, n, 11, 22));
        return "raw 11 22";
    }
    return "";
}

// Returns a slot that overwrites *got with the same text PostOf returns for the kind. The slot
// keeps the bare pointer, so the string must outlive the binding. The std::function type is
// spelled out because it fixes the payload kind, and BindUISlot refuses a kind that does not fit
// the number.
UISlot SlotOf(K kind, std::string *got)
{
    switch (kind) {
    case K::None:
        return std::function<void()>([got] { *got = "none"; });
    case K::Bool:
        return std::function<void(bool)>([got](bool v) { *got = "bool " + std::to_string(v); });
    case K::Int:
        return std::function<void(int)>([got](int v) { *got = "int " + std::to_string(v); });
    case K::Unsigned:
        return std::function<void(unsigned)>([got](unsigned v) { *got = "unsigned " + std::to_string(v); });
    case K::Date:
        return std::function<void(PDate)>([got](PDate v) { *got = "date " + v.ToString(); });
    case K::Ids:
        return std::function<void(ChannelIdList)>([got](ChannelIdList v) {
            *got = "ids";
            for (unsigned id : v)
                *got += " " + std::to_string(id);
        });
    case K::Info:
        // Only the first channel and the day's start are recorded, so PostOf's {{3}, 86400, ...}
        // becomes "info 3 86400". at(0) throws if the channel list arrives empty, where [] would
        // read past its end.
        return std::function<void(__ChannelInfo)>([got](__ChannelInfo v) {
            *got = "info " + std::to_string(v.channels.at(0)) + " " + std::to_string(v.dayStart);
        });
    case K::Event:
        // The slot takes the owning pointer by value, so the event copy is freed when the slot
        // returns. Text needed later has to be taken out here.
        return std::function<void(UIEventCopyPtr)>([got](UIEventCopyPtr v) {
            *got = "event " + std::to_string(v->Event().dwCode) + " " + std::to_string(v->Event().dwId);
        });
    case K::Folder:
        return std::function<void(UIFolderPathPtr)>(
            [got](UIFolderPathPtr v) { *got = std::string("folder ") + v->path; });
    case K::Raw:
        return std::function<void(WPARAM, LPARAM)>(
            [got](WPARAM w, LPARAM l) { *got = "raw " + std::to_string(w) + " " + std::to_string(l); });
    }
    return {};
}

// Compares the number of live payloads before and after a test. A higher count at the end means a
// leak, a lower one a double release. The count is relative, so payloads that were alive before
// the test do not matter.
class UIDispatch : public ::testing::Test {
protected:
    void SetUp() override { m_live = LiveUIPayloadCount(); }
    void TearDown() override
    {
        // A payload still in the queue counts as live, so the queue is emptied before the
        // comparison.
        DrainPosted();
        EXPECT_EQ(LiveUIPayloadCount(), m_live) << "payloads leaked or freed twice";
    }

    long m_live = 0;
};

} // namespace

TEST_F(UIDispatch, EachSlotGetsItsPayloadAndEachPayloadIsFreedOnce)
{
    DispatchWindow w;
    for (const SlotRow &row : kSlotTable) {
        SCOPED_TRACE(row.message);
        // Declared before the binding and so destroyed after it: the slot never outlives the
        // string it writes to.
        std::string got;
        UIBinding binding = BindUISlot(row.message, SlotOf(row.kind, &got));
        ASSERT_TRUE(binding.Holds());
        const std::string want = PostOf(w.Handle(), row.message, row.kind);
        ASSERT_TRUE(wintest::PumpUntil([&] { return !got.empty(); }, 5000));
        EXPECT_EQ(got, want);
        // Checked for each row, not just in TearDown, so that a leak is reported together with the
        // message number in the trace.
        EXPECT_EQ(LiveUIPayloadCount(), m_live);
    }
}

TEST_F(UIDispatch, MessagesWithoutAHandlerAreDroppedAndFreed)
{
    DispatchWindow w;
    // No slot bound, a number without receiver, a registry number after the
    // registries were emptied.
    bool ran = false;
    // Registered only to be thrown out by ClearUIHandlers(). The binding object survives that call
    // but must report that it holds nothing.
    UIBinding kept = RegisterUIPayloadHandler(UIMSG_PLAY_TASK_DONE, [&](UIEventCopyPtr) { ran = true; });
    ClearUIHandlers();
    EXPECT_FALSE(kept.Holds());
    for (const SlotRow &row : kSlotTable)
        PostOf(w.Handle(), row.message, row.kind);
    EXPECT_TRUE(PostUIMessage(w.Handle(), UIMSG_SELECTED_CHANNEL, unsigned(-1)));
    EXPECT_TRUE(PostUIMessage(w.Handle(), UIMSG_PLAY_TASK_DONE, UIEventCopy::Make(Event(770, 1))));
    // Shows that the posts really put payloads in the queue. Without this, the equality at the end
    // would also hold if nothing had been counted at all.
    EXPECT_GT(LiveUIPayloadCount(), m_live);
    DrainPosted();
    EXPECT_FALSE(ran);
    EXPECT_EQ(LiveUIPayloadCount(), m_live);
}

TEST_F(UIDispatch, PayloadsOfPostsThatNeverArriveAreFreed)
{
    // Queued when the window died, and posted to a window already gone.
    for (const char *cls : {"KIVO", "Dialog", "DialogUpper"}) {
        SCOPED_TRACE(cls);
        DispatchWindow w(cls);
        for (const SlotRow &row : kSlotTable)
            PostOf(w.Handle(), row.message, row.kind);
        EXPECT_TRUE(PostUIMessage(w.Handle(), UIMSG_WATERMARK_TEXT, UIEventCopy::Make(Event(3077, 1))));
        // The handle is saved first because the posts below need the value of a window that no
        // longer exists.
        const HWND gone = w.Handle();
        w.Destroy();
        // Nothing has been pumped since the posts, so destroying the window must itself have freed
        // what was queued for it.
        EXPECT_EQ(LiveUIPayloadCount(), m_live);
        // The event copy exists before the post is tried. A failed post must free it, since the
        // caller has already given it away.
        EXPECT_FALSE(PostUIMessage(gone, UIMSG_EXPORT_EVENT, UIEventCopy::Make(Event(2817, 9))));
        EXPECT_FALSE(PostUIMessage(gone, UIMSG_SET_SPLIT, 4));
        EXPECT_EQ(LiveUIPayloadCount(), m_live);
        DrainPosted(); // the dialogs' quit
    }
}

TEST_F(UIDispatch, PostsOfAnotherKindOrToOtherWindowsAreRefusedAndFreed)
{
    DispatchWindow w;
    wintest::TestWindow plain;
    HWND other = wintest::Make(plain, WS_POPUP, 0, 0, 10, 10);
    wintest::ExpectReports reports;
    EXPECT_FALSE(PostUIMessage(w.Handle(), UIMSG_STOP_PLAY, 4));       // an int where a bool goes
    EXPECT_FALSE(PostUIMessage(w.Handle(), 1135, 4));                  // no such number
    EXPECT_FALSE(PostUIMessage(other, UIMSG_SET_SPLIT, 4));            // a window that does not dispatch
    EXPECT_FALSE(PostUIMessage(nullptr, UIMSG_SEEK_TIME, 5u));
    EXPECT_FALSE(PostUIRaw(w.Handle(), UIMSG_SEEK_TIME, 1, 2));        // a payload number as raw
    // One report for each of the five refusals, the null window included. A post that failed
    // without a report would lower the count.
    EXPECT_EQ(reports.Texts().size(), 5u);
    EXPECT_EQ(LiveUIPayloadCount(), m_live);
    DestroyWindow(other);
}

TEST_F(UIDispatch, NumbersOutsideTheTablesAreIgnored)
{
    DispatchWindow w;
    // 1024 and 1135 name nothing: neither read nor freed, whatever wParam is.
    int marker = 5;
    // PostMessageA goes past the checks of PostUIMessage, which would refuse such a number, and so
    // tests the receiving side alone. wParam is the address of a local variable: freeing it as a
    // payload would corrupt memory.
    PostMessageA(w.Handle(), 1024, reinterpret_cast<WPARAM>(&marker), 0);
    PostMessageA(w.Handle(), 1135, reinterpret_cast<WPARAM>(&marker), 0);
    DrainPosted();
    EXPECT_EQ(marker, 5);
    // Starts only after the queue is drained, so the count of six covers the refused bindings
    // below and not the two stray messages.
    wintest::ExpectReports reports;
    std::string got;
    EXPECT_TRUE(BindUISlot(1024, SlotOf(K::Int, &got)).Empty());
    EXPECT_TRUE(BindUISlot(1135, SlotOf(K::Int, &got)).Empty());
    EXPECT_TRUE(BindUISlot(UIMSG_PLAY_TASK_DONE, SlotOf(K::Event, &got)).Empty()); // a registry number
    EXPECT_TRUE(BindUISlot(UIMSG_STOP_PLAY, SlotOf(K::Int, &got)).Empty());        // wrong payload
    EXPECT_TRUE(RegisterUIHandler(UIMSG_STOP_PLAY, [] {}).Empty());
    // This number has a handler without a payload, so the payload form of registration is refused
    // even though it is a registry number.
    EXPECT_TRUE(RegisterUIPayloadHandler(UIMSG_PREV_FRAME, [](UIEventCopyPtr) {}).Empty());
    EXPECT_EQ(reports.Texts().size(), 6u);
}

TEST_F(UIDispatch, TheSecondRightClickNumberReachesTheRightClickSlot)
{
    DispatchWindow w;
    std::string got;
    UIBinding rclick = BindUISlot(UIMSG_TREE_RCLICK, SlotOf(K::Raw, &got));
    {
        wintest::ExpectReports reports;
        // The second number has no slot of its own: binding it is refused and reported, and its
        // messages arrive at the slot bound to UIMSG_TREE_RCLICK.
        EXPECT_TRUE(BindUISlot(UIMSG_TREE_RCLICK_2, SlotOf(K::Raw, &got)).Empty());
    }
    EXPECT_TRUE(PostUIRaw(w.Handle(), UIMSG_TREE_RCLICK_2, 5, 6));
    ASSERT_TRUE(wintest::PumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, "raw 5 6");
}

TEST_F(UIDispatch, RegistriesKeepTheirFirstHandlerAndSlotsTheirLast)
{
    DispatchWindow w;
    std::string log;
    UIBinding back = RegisterUIHandler(UIMSG_PREV_FRAME, [&] { log += "back "; });
    // The refused registration returns an empty binding, so when idle is destroyed it cannot take
    // away the handler that back holds.
    UIBinding idle = RegisterUIHandler(UIMSG_PREV_FRAME, [] {});
    EXPECT_TRUE(idle.Empty());
    UIBinding first = RegisterUIPayloadHandler(UIMSG_PLAY_TASK_DONE, [&](UIEventCopyPtr e) {
        log += "done" + std::to_string(e->Event().dwId) + " ";
    });
    EXPECT_TRUE(RegisterUIPayloadHandler(UIMSG_PLAY_TASK_DONE, [&](UIEventCopyPtr) { log += "second "; }).Empty());

    std::string older, newer;
    UIBinding a = BindUISlot(UIMSG_SET_SPEED, SlotOf(K::Int, &older));
    // Slots follow the opposite rule from registries: the later binding wins, and the earlier one
    // stops holding the number at once.
    UIBinding b = BindUISlot(UIMSG_SET_SPEED, SlotOf(K::Int, &newer));
    EXPECT_FALSE(a.Holds());

    PostUIMessage(w.Handle(), UIMSG_PREV_FRAME);
    PostUIMessage(w.Handle(), UIMSG_PLAY_TASK_DONE, UIEventCopy::Make(Event(770, 3)));
    PostUIMessage(w.Handle(), UIMSG_SET_SPEED, 2);
    // The speed message was posted last to the same window, so once it has arrived the two before
    // it have been handled and the log is complete.
    ASSERT_TRUE(wintest::PumpUntil([&] { return !newer.empty(); }));
    EXPECT_EQ(log, "back done3 ");
    EXPECT_EQ(older, "");
    EXPECT_EQ(newer, "int 2");
    ClearUIHandlers();
}

TEST_F(UIDispatch, AnOwnerUnbindsOnlyWhatItStillHolds)
{
    // Dialog A then dialog B bind the export dialog's number; A goes, B
    // still receives; B goes, a copy queued for it reaches nobody.
    DispatchWindow main;
    std::string gotA, gotB;
    // The bindings are held through pointers so that each can be ended at a chosen moment, the way
    // a closing dialog would end its own.
    auto a = std::make_unique<UIBinding>(BindUISlot(UIMSG_EXPORT_EVENT, SlotOf(K::Event, &gotA)));
    auto b = std::make_unique<UIBinding>(BindUISlot(UIMSG_EXPORT_EVENT, SlotOf(K::Event, &gotB)));
    // The second binding has already displaced this one. Its destructor must notice that and leave
    // the slot alone, or B would stop receiving.
    a.reset();
    PostUIMessage(main.Handle(), UIMSG_EXPORT_EVENT, UIEventCopy::Make(Event(2818, 1)));
    ASSERT_TRUE(wintest::PumpUntil([&] { return !gotB.empty(); }));
    EXPECT_EQ(gotB, "event 2818 1");
    EXPECT_EQ(gotA, "");

    gotB.clear();
    PostUIMessage(main.Handle(), UIMSG_EXPORT_EVENT, UIEventCopy::Make(Event(2818, 2)));
    // The message is already queued when the binding goes. The handler is looked up on delivery,
    // not when posting, so nobody is called; TearDown checks that the copy was freed all the same.
    b.reset();
    DrainPosted();
    EXPECT_EQ(gotA + gotB, "");
}

TEST_F(UIDispatch, ASlotMayReleaseOrReplaceItsOwnBindingWhileItRuns)
{
    DispatchWindow w;
    int calls = 0;
    UIBinding self;
    self = BindUISlot(UIMSG_SET_SPLIT, std::function<void(int)>([&](int) {
                          ++calls;
                          // This ends the binding while its own function is still running, so the
                          // dispatcher must keep the function alive until the call returns.
                          self.Release();
                      }));
    UIBinding replacing;
    std::string after;
    replacing = BindUISlot(UIMSG_SEEK_TIME, std::function<void(unsigned)>([&](unsigned) {
                               ++calls;
                               // The new slot is bound first, and then the assignment drops the
                               // old binding. That drop must not clear the number, which by then
                               // belongs to the new slot.
                               replacing = BindUISlot(UIMSG_SEEK_TIME, SlotOf(K::Unsigned, &after));
                           }));
    PostUIMessage(w.Handle(), UIMSG_SET_SPLIT, 4);
    PostUIMessage(w.Handle(), UIMSG_SET_SPLIT, 9);
    PostUIMessage(w.Handle(), UIMSG_SEEK_TIME, 1u);
    PostUIMessage(w.Handle(), UIMSG_SEEK_TIME, 2u);
    DrainPosted();
    // One call for each of the two original slots: the split message with 9 finds no slot, and the
    // seek message with 2 goes to the replacement, which does not count.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(after, "unsigned 2");
}

TEST_F(UIDispatch, MemberSlotsAreCalledOnTheirOwner)
{
    struct Owner {
        virtual ~Owner() = default;
        virtual void OnLayout() { log += "base "; }
        void Stop(bool v) { log += v ? "stop " : "go "; }
        std::string log;
    };
    struct Derived : Owner {
        void OnLayout() override { log += "derived "; }
    };
    DispatchWindow w;
    Derived owner;
    // The member pointer names the base class, but the call through it is virtual and reaches
    // Derived::OnLayout. The binding keeps a plain pointer to the owner, which is declared earlier
    // and so outlives it.
    UIBinding relayout = BindUISlot(UIMSG_RELAYOUT, &owner, &Owner::OnLayout);
    UIBinding stop = BindUISlot(UIMSG_STOP_PLAY, &owner, &Owner::Stop);
    PostUIMessage(w.Handle(), UIMSG_RELAYOUT);
    PostUIMessage(w.Handle(), UIMSG_STOP_PLAY, false);
    DrainPosted();
    EXPECT_EQ(owner.log, "derived go ");
}

TEST_F(UIDispatch, WorkerThreadsPostWhileTheUiThreadDispatches)
{
    DispatchWindow w;
    std::atomic<int> delivered{0};
    UIBinding tick = RegisterUIPayloadHandler(UIMSG_PLAY_TIME_TICK, [&](UIEventCopyPtr) { ++delivered; });
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> workers;
    // The workers get a copy of the handle and never touch the DispatchWindow object, which stays
    // with the UI thread.
    const HWND to = w.Handle();
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([to] {
            for (int i = 0; i < kEach; ++i)
                PostUIMessage(to, UIMSG_PLAY_TIME_TICK, UIEventCopy::Make(Event(3073, uint32_t(i))));
        });
    }
    // 4 threads x 200 posts make 800 deliveries. That count is reached only after the last post,
    // so the joins below wait for no more than the threads' exit.
    ASSERT_TRUE(wintest::PumpUntil([&] { return delivered == kThreads * kEach; }));
    for (std::thread &t : workers)
        t.join();
    ClearUIHandlers();
}

TEST(UIEventCopy, OwnsWhatTheEventPointedTo)
{
    const long live = LiveUIPayloadCount();
    GUID channel{};
    channel.Data1 = 0x11223344;
    // Declared outside the block so that the copies outlive the GUID's old value, the record list
    // and the strings they were made from.
    UIEventCopyPtr list, empty, dates, channels, watermark, exact, plain, noGuid;
    {
        record_list records(2);
        records.front().start = 100;
        records.back().end = 200;
        event_notify_param e{NOTIFY_RECORD_LIST, 0, 7, reinterpret_cast<uintptr_t>(&channel),
                             reinterpret_cast<uintptr_t>(&records), 0};
        list = UIEventCopy::Make(e);
        // Reuses the event with the same GUID but no record list: the copy must keep the channel
        // and return null for the records.
        e.dwCode = NOTIFY_RECORD_LIST_EMPTY;
        e.dwValue = 0;
        empty = UIEventCopy::Make(e);
        // The length counts the NUL; the text beyond it is not read.
        char xml[] = "<response/>XX";
        // Length 12 is the 11 characters of "<response/>" plus one for the NUL. The twelfth byte
        // here is an X, so the copy must end the text itself and not rely on finding a NUL there.
        dates = UIEventCopy::Make(
            {NOTIFY_DATE_LIST, 0, 8, reinterpret_cast<uintptr_t>(&channel), reinterpret_cast<uintptr_t>(xml), 12});
        // Length 5 leaves 4 characters, "<res". The parameter is 0, so the copy has no channel.
        channels = UIEventCopy::Make({NOTIFY_CHANNEL_LIST, 0, 9, 0, reinterpret_cast<uintptr_t>(xml), 5});
        std::string mark(4097, 'w');
        // A watermark has its text in dwParam and the length in dwValue, unlike the lists above,
        // which have the text in dwValue and the length in dwExtra.
        watermark = UIEventCopy::Make({NOTIFY_WATERMARK, 0, 3, reinterpret_cast<uintptr_t>(mark.c_str()), 4097, 0});
        exact = UIEventCopy::Make({NOTIFY_WATERMARK, 0, 3, reinterpret_cast<uintptr_t>(mark.c_str()), 4096, 0});
        // For this code the values are plain numbers. Treating 3 or 4 as an address would crash,
        // so what is copied has to depend on the code.
        plain = UIEventCopy::Make({NOTIFY_FRAME_ACK, 1, 2, 3, 4, 5});
        noGuid = UIEventCopy::Make({NOTIFY_RECORD_LIST, 0, 7, 0, 0, 0});
        channel.Data1 = 0; // the originals change or die
        records.clear();
        std::memset(xml, 0, sizeof xml);
    }
    ASSERT_NE(list->Channel(), nullptr);
    EXPECT_EQ(list->Channel()->Data1, 0x11223344u);
    ASSERT_NE(list->Records(), nullptr);
    EXPECT_EQ(list->Records()->size(), 2u);
    EXPECT_EQ(list->Records()->front().start, 100u);
    // The pointers inside the copied event are redirected to the copy's own data, so a handler
    // that reads dwParam or dwValue directly does not reach the originals.
    EXPECT_EQ(reinterpret_cast<const GUID *>(list->Event().dwParam), list->Channel());
    EXPECT_EQ(reinterpret_cast<const record_list *>(list->Event().dwValue), list->Records());
    EXPECT_EQ(empty->Channel()->Data1, 0x11223344u);
    EXPECT_EQ(empty->Records(), nullptr);
    EXPECT_STREQ(dates->Text(), "<response/>");
    EXPECT_EQ(dates->Channel()->Data1, 0x11223344u);
    EXPECT_EQ(reinterpret_cast<const char *>(dates->Event().dwValue), dates->Text());
    EXPECT_STREQ(channels->Text(), "<res");
    EXPECT_EQ(channels->Channel(), nullptr);
    // A watermark's text is cut at 4096 bytes.
    EXPECT_EQ(watermark->TextLength(), 4096u);
    EXPECT_EQ(exact->TextLength(), 4096u);
    EXPECT_EQ(reinterpret_cast<const char *>(watermark->Event().dwParam), watermark->Text());
    // The length in the event is lowered along with the text, from 4097 to 4096; otherwise a
    // reader using it would run past the end.
    EXPECT_EQ(watermark->Event().dwValue, 4096u);
    const event_notify_param &p = plain->Event();
    EXPECT_EQ(std::vector<uint64_t>({p.dwCode, p.dwSubCode, p.dwId, p.dwParam, p.dwValue, p.dwExtra}),
              std::vector<uint64_t>({NOTIFY_FRAME_ACK, 1, 2, 3, 4, 5}));
    EXPECT_EQ(plain->Text(), nullptr);
    EXPECT_EQ(noGuid->Channel(), nullptr);
    EXPECT_EQ(noGuid->Records(), nullptr);
    EXPECT_EQ(noGuid->Event().dwParam, 0u);
    // Eight events make eight payloads: the GUIDs, lists and texts inside them are not counted
    // separately.
    EXPECT_EQ(LiveUIPayloadCount(), live + 8);
    list.reset(), empty.reset(), dates.reset(), channels.reset(), watermark.reset(), exact.reset(), plain.reset();
    noGuid.reset();
    EXPECT_EQ(LiveUIPayloadCount(), live);
}

TEST_F(UIDispatch, AMessageWithoutItsPayloadIsReportedAndNotRead)
{
    DispatchWindow w;
    std::string got;
    bool handled = false;
    UIBinding split = BindUISlot(UIMSG_SET_SPLIT, SlotOf(K::Int, &got));
    UIBinding event = BindUISlot(UIMSG_MAINFRAME_EVENT, SlotOf(K::Event, &got));
    UIBinding done = RegisterUIPayloadHandler(UIMSG_PLAY_TASK_DONE, [&](UIEventCopyPtr) { handled = true; });
    wintest::ExpectReports reports;
    // Posted directly with a wParam of 0, where a payload would normally be. One number of each
    // sort is used: a slot with an int, a slot with an event, and a registry handler.
    for (UINT n : {UINT(UIMSG_SET_SPLIT), UINT(UIMSG_MAINFRAME_EVENT), UINT(UIMSG_PLAY_TASK_DONE)})
        PostMessageA(w.Handle(), n, 0, 0);
    DrainPosted();
    // Both slots write to this one string, so its being empty shows that neither of them ran.
    EXPECT_EQ(got, "");
    EXPECT_FALSE(handled);
    EXPECT_EQ(reports.Texts().size(), 3u);
    ClearUIHandlers();
}

} // namespace dispatcher_test
