// Procedures that destroy their window, or its parent or owner, inside a
// message that a layer call sends: the call returns without touching the
// window again (run under ASan to see it).
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace reentry_test {

using namespace wintest;

namespace {

// Checks that window calls cope when the window procedure destroys the window, or the one above
// it, halfway through. Each row of kCases names a message, the call that must send it and the kind
// of window that receives it. The test runs each row twice, destroying first the target and then
// its parent, with new windows every time. A handler on the target waits until it is armed,
// destroys once, and the test then checks which handles are still valid.
enum class Call { Create, Move, SetPos, Show, ShowByPos, Update, SetText };
// Child lives inside the parent, TopLevel is a popup owned by it; either way, destroying the
// parent takes the target along.
enum class Kind { Child, TopLevel };

struct Case {
    const char *name;
    UINT message;
    Call call;
    Kind kind;
};

// A row belongs here only if its call really leads to its message for that kind of window,
// otherwise the check that the handler fired fails. WM_ACTIVATE appears with TopLevel alone, as
// child windows are not activated.
const Case kCases[] = {
    {"create", WM_CREATE, Call::Create, Kind::Child},
    {"create", WM_CREATE, Call::Create, Kind::TopLevel},
    {"size-create", WM_SIZE, Call::Create, Kind::Child},
    {"size-move", WM_SIZE, Call::Move, Kind::Child},
    {"size-move", WM_SIZE, Call::Move, Kind::TopLevel},
    {"size-setpos", WM_SIZE, Call::SetPos, Kind::Child},
    {"size-setpos", WM_SIZE, Call::SetPos, Kind::TopLevel},
    {"move-create", WM_MOVE, Call::Create, Kind::TopLevel},
    {"move-move", WM_MOVE, Call::Move, Kind::Child},
    {"move-move", WM_MOVE, Call::Move, Kind::TopLevel},
    {"move-setpos", WM_MOVE, Call::SetPos, Kind::Child},
    {"move-setpos", WM_MOVE, Call::SetPos, Kind::TopLevel},
    {"activate-show", WM_ACTIVATE, Call::Show, Kind::TopLevel},
    {"activate-setpos", WM_ACTIVATE, Call::ShowByPos, Kind::TopLevel},
    {"paint-update", WM_PAINT, Call::Update, Kind::Child},
    {"paint-update", WM_PAINT, Call::Update, Kind::TopLevel},
    {"paint-show", WM_PAINT, Call::Show, Kind::TopLevel},
    {"erase-update", WM_ERASEBKGND, Call::Update, Kind::Child},
    {"settext", WM_SETTEXT, Call::SetText, Kind::Child},
    {"settext", WM_SETTEXT, Call::SetText, Kind::TopLevel},
};

// The starting position and size differ from those that the move cases set later, so both WM_MOVE
// and WM_SIZE have a reason to be sent.
HWND MakeTarget(TestWindow &tw, Kind kind, HWND parent, bool visible)
{
    const DWORD shown = visible ? DWORD(WS_VISIBLE) : DWORD(0);
    if (kind == Kind::Child)
        return Make(tw, WS_CHILD | shown, 10, 10, 100, 80, parent);
    return Make(tw, WS_POPUP | shown, 400, 300, 120, 90, parent);
}

} // namespace

TEST(WinReentry, DestroyingTheWindowOrItsParentInsideASentMessageIsSurvived)
{
    for (const Case &c : kCases) {
        for (const bool parentGoes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (c.kind == Kind::Child ? " child" : " top-level") +
                         (parentGoes ? ", parent destroyed" : ", itself destroyed"));
            // The handler refers to variables of this pass, and both records must stay in scope
            // until the last pump below has run.
            TestWindow top, target;
            HWND parent = Make(top, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
            ASSERT_NE(parent, nullptr);
            ASSERT_TRUE(PumpUntil([&] { return top.Count(WM_PAINT) > 0; }));

            // Creation sends its messages before the handle is returned, so that case is armed
            // from the start. The others wait, or the WM_SIZE of their own creation would set the
            // handler off.
            bool armed = c.call == Call::Create;
            bool fired = false;
            target.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (!armed || fired || m != c.message)
                    return std::nullopt;
                // Set before the destruction, which sends messages of its own that can enter this
                // handler again.
                fired = true;
                DestroyWindow(parentGoes ? parent : h);
                // For WM_CREATE, 0 means carry on, so the null handle expected below has to come
                // from the window being gone, not from a refusal by the procedure.
                return 0;
            };
            // A window that is already visible would gain nothing from being shown, so these cases
            // start hidden.
            const bool startHidden = c.call == Call::Show || c.call == Call::ShowByPos;
            HWND h = MakeTarget(target, c.kind, parent, !startHidden);
            if (c.call == Call::Create) {
                EXPECT_EQ(h, nullptr);
            } else {
                ASSERT_NE(h, nullptr);
                // Lets a visible target finish its first paint, so that a leftover WM_PAINT cannot
                // be taken for the one under test.
                ASSERT_TRUE(PumpUntil([&] { return startHidden || target.Count(WM_PAINT) > 0; }));
                armed = true;
                switch (c.call) {
                case Call::Move: MoveWindow(h, 20, 30, 150, 100, TRUE); break;
                case Call::SetPos: SetWindowPos(h, HWND_TOP, 25, 35, 160, 110, 0); break;
                case Call::Show: ShowWindow(h, SW_SHOW); break;
                case Call::ShowByPos: SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW); break;
                case Call::Update:
                    // UpdateWindow sends WM_PAINT only when something is invalid; TRUE also asks
                    // for the background to be erased, which the WM_ERASEBKGND case needs.
                    InvalidateRect(h, nullptr, TRUE);
                    UpdateWindow(h);
                    break;
                case Call::SetText: SetWindowTextA(h, "new"); break;
                case Call::Create: break;
                }
                // Pumps because a message such as the paint after ShowWindow may arrive through
                // the queue rather than inside the call.
                EXPECT_TRUE(PumpUntil([&] { return fired; }, 5000));
            }
            EXPECT_TRUE(fired);
            EXPECT_FALSE(IsWindow(h));
            // The parent must outlive a target that destroyed only itself.
            EXPECT_EQ(IsWindow(parent), !parentGoes);
            DestroyWindow(parent);
            // Widgets disposed of later go now, while the records live.
            PumpUntil([] { return false; }, 20);
        }
    }
}

} // namespace reentry_test
