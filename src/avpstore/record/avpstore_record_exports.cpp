// The exported functions of the recording side. Each holds the store for
// its length; a store that is shut down makes them do nothing.
#include "avpstore_record.h"

#include "avpstore/engine/avp_store_manager.h"
#include "platform/last_error.h"

namespace {

// Returns the guard itself, so the caller's local variable keeps the store held until that
// exported function returns. On a closed store the guard tests false and the last error says why.
CAVPStoreManager::Use Store()
{
    CAVPStoreManager::Use store = CAVPStoreManager::Enter();
    if (!store)
        plat::SetLastError(AVPSTORE_ERR_STORE_CLOSED);
    return store;
}

} // namespace

extern "C" {

bool AVPSTORE_Start()
{
    auto store = Store();
    return store && store->Start();
}

void AVPSTORE_Stop()
{
    if (auto store = Store())
        store->Stop();
}

bool AVPSTORE_AddAVPStoreStateObserver(CAVPStoreStateObserver *observer)
{
    // The store is entered before the argument is tested, so a closed store sets the last error
    // even when observer is null; a null observer alone returns false without setting it here.
    auto store = Store();
    if (!store || !observer)
        return false;
    store->Notify().AddObserver(observer);
    return true;
}

void AVPSTORE_DelAVPStoreStateObserver(CAVPStoreStateObserver *observer)
{
    if (auto store = Store())
        store->Notify().RemoveObserver(observer);
}

bool AVPSTORE_SetChannelRecordInfo(const GUID *channel, const channel_record_info *info)
{
    auto store = Store();
    // Only channel is tested, because it is dereferenced here; a null info goes on to the store as
    // it is.
    return store && channel && store->SetChannelRecordInfo(*channel, info);
}

bool AVPSTORE_StartEventRecord(const GUID *channel, uint32_t eventBits)
{
    auto store = Store();
    return store && channel && store->StartEventRecord(*channel, eventBits);
}

bool AVPSTORE_StopEventRecord(const GUID *channel, uint32_t eventBits)
{
    auto store = Store();
    return store && channel && store->StopEventRecord(*channel, eventBits);
}

void AVPSTORE_LiveStreamInput(uint32_t stream, const void *frame, uint32_t length)
{
    // With no return value, a frame dropped on a closed store shows only in the last error.
    if (auto store = Store())
        store->Controls().LiveStreamInput(stream, frame, length);
}

void AVPSTORE_StreamClosed(uint32_t stream)
{
    if (auto store = Store())
        store->Controls().StreamClosed(stream);
}

} // extern "C"
