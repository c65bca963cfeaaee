// Shared pieces of the user-interface tests: a window that dispatches
// application messages, the message boxes the code shows (recorded, never
// shown), and the count of payloads alive.
#pragma once

#include "interface/shell/ui_dispatcher.h"
#include "interface/shell/ui_payload.h"
#include "win/win_test_support.h"

#include <string>
#include <vector>

namespace uitest {

// Registers the program's eight window classes afresh (none of their
// windows may exist).
void ResetWindowClasses();

// The main window as WinMain makes it ("KIVO", 1024 x 768, here at the
// screen's corner), recorded as the main window; the classes are
// registered on the first call.
HWND MakeMainWindow();

// A top-level window of a class whose procedure hands every application
// message to the dispatcher: "KIVO" (the main window's), "Dialog" or
// "DialogUpper".
class DispatchWindow {
public:
    explicit DispatchWindow(const char *cls = "KIVO");
    ~DispatchWindow();
    DispatchWindow(const DispatchWindow &) = delete;
    DispatchWindow &operator=(const DispatchWindow &) = delete;

    HWND Handle() const { return m_hwnd; }
    // Destroys it now (a second call does nothing).
    void Destroy();

private:
    HWND m_hwnd = nullptr;
};

struct ShownBox {
    std::string text;
    std::string caption;
    unsigned type;
};

// Every message box of the test program is answered at once and recorded
// here: with the scripted answers in order, then OK.
std::vector<ShownBox> TakeShownBoxes();
void ScriptBoxAnswers(std::vector<int> answers);

// Recording slots bound for the numbers given (by the kind each carries),
// noting what reached them in order: "1026 0", "1031 2017-05-21",
// "1030 124 125", "1025", "1079 3", "1074 <wParam> <lParam>" (decimal),
// "1041 <code> <id>". The bindings go with the log.
class SlotLog {
public:
    explicit SlotLog(std::initializer_list<UINT> numbers);
    std::vector<std::string> Take();

private:
    std::vector<std::string> m_seen;
    std::vector<UIBinding> m_bindings;
};

// The lines that begin with prefix, in order.
std::vector<std::string> Matching(const std::vector<std::string> &lines, const std::string &prefix);

// Dispatches until nothing posted is left for the test's windows.
void DrainPosted();

// A child window's place in its parent's client area: "x,y,width,height".
std::string PlaceInParent(HWND hwnd);

} // namespace uitest
