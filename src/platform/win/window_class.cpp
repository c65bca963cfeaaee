// Window classes: a name (or its atom), a procedure, a background brush and
// class styles. Names compare without regard to case.
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/win/window_table.h"

#include <map>
#include <mutex>

namespace plat::win {

namespace {

// Guards the class map and g_nextAtom. Find takes no lock itself, so its callers hold this one for
// as long as they use the iterator it returns.
plat::Mutex g_classLock;
std::map<std::string, std::shared_ptr<WindowClass>> &Classes()
{
    // Allocated on first use and never deleted, so code that runs during static destruction can
    // still look classes up.
    static auto *classes = new std::map<std::string, std::shared_ptr<WindowClass>>;
    return *classes;
}

// Atoms of registered names count up from here and are never reused.
ATOM g_nextAtom = 0xC000;

// Makes the map key. The cast to unsigned char matters because std::tolower is undefined for
// negative values other than EOF, which a signed char above 0x7F would give.
std::string Folded(LPCSTR name)
{
    std::string s(name);
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An atom travels in the pointer argument itself: 0xC001 is below 0x10000 and so is an atom, not
// an address to read. Null passes this test too, so callers reject it first.
bool IsAtom(LPCSTR nameOrAtom)
{
    return reinterpret_cast<uintptr_t>(nameOrAtom) < 0x10000;
}

// A name is a direct map lookup, but the map isn't keyed by atom, so an atom costs a scan over the
// classes.
std::map<std::string, std::shared_ptr<WindowClass>>::iterator Find(LPCSTR nameOrAtom)
{
    auto &classes = Classes();
    if (!IsAtom(nameOrAtom))
        return classes.find(Folded(nameOrAtom));
    const ATOM atom = ATOM(reinterpret_cast<uintptr_t>(nameOrAtom));
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        if (it->second->atom == atom)
            return it;
    }
    return classes.end();
}

// Returns the new atom, or 0 with the last error set. The name must be a real, non-empty string,
// since an atom has no text to store.
ATOM Register(UINT style, WNDPROC proc, HINSTANCE instance, HBRUSH background, LPCSTR name)
{
    if (!proc || !name || IsAtom(name) || !*name) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return 0;
    }
    plat::MutexLock guard(g_classLock);
    // Keys are folded, so "Button" blocks a later "BUTTON". Stopping at 0xFFFF makes 0xFFFE the
    // last atom given out and keeps the counter from wrapping to 0, the failure value.
    if (Find(name) != Classes().end() || g_nextAtom == 0xFFFF) {
        plat::SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->name = name;
    cls->atom = g_nextAtom++;
    cls->style = style;
    cls->proc = proc;
    cls->background = background;
    cls->instance = instance;
    Classes()[Folded(name)] = cls;
    return cls->atom;
}

} // namespace

// The returned pointer shares ownership, so the class outlives its removal from the map while a
// caller holds it. A miss leaves the last error untouched.
std::shared_ptr<WindowClass> LookupClass(LPCSTR nameOrAtom)
{
    if (!nameOrAtom)
        return nullptr;
    plat::MutexLock guard(g_classLock);
    auto it = Find(nameOrAtom);
    return it == Classes().end() ? nullptr : it->second;
}

} // namespace plat::win

using namespace plat::win;

ATOM RegisterClassA(const WNDCLASSA *wc)
{
    if (!wc) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return 0;
    }
    const ATOM atom = Register(wc->style, wc->lpfnWndProc, wc->hInstance, wc->hbrBackground, wc->lpszClassName);
    if (atom)
        LookupClass(wc->lpszClassName)->cursor = wc->hCursor;
    return atom;
}

ATOM RegisterClassExA(const WNDCLASSEXA *wc)
{
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
        plat::SetLastError(plat::kErrorInvalidParameter);
        return 0;
    }
    const ATOM atom = Register(wc->style, wc->lpfnWndProc, wc->hInstance, wc->hbrBackground, wc->lpszClassName);
    if (atom)
        LookupClass(wc->lpszClassName)->cursor = wc->hCursor;
    return atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    if (!className) {
        plat::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    plat::MutexLock guard(g_classLock);
    auto it = Find(className);
    if (it == Classes().end()) {
        plat::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class with windows still counted stays registered.
    if (it->second->windows > 0) {
        plat::SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // This drops only the map's reference. The name is free again at once, but registering it anew
    // takes a fresh atom.
    Classes().erase(it);
    return TRUE;
}
