#include "streamctrl/reader/avpstore_calls.h"

CAvpStoreCalls *CAvpStoreCalls::Exports()
{
    // Never destroyed: reader threads may still use it after main returns.
    static CAvpStoreCalls *calls = new CAvpStoreCalls;
    return calls;
}
