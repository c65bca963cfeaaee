#include "common/frame_node_pool.h"

#include <algorithm>
#include <cstring>
#include <new>

// Under the address sanitizer a kept buffer is poisoned: a frame used after
// its release is reported as a freed one would be.
#if defined(__SANITIZE_ADDRESS__)
#define KIVO_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVO_POOL_ASAN 1
#endif
#endif
#ifdef KIVO_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// A kept buffer serves a frame that fills at least half of it, so
// that small frames do not take the buffers large frames need.
bool Fits(int32_t capacity, int32_t want)
{
    return capacity >= want && int64_t(capacity) <= int64_t(want) * 2;
}

// New buffers get an eighth more, in whole pages, so that the next frames
// of about the same size fit too.
int32_t Grown(int32_t want)
{
    int64_t n = int64_t(want) + want / 8;
    n = (n + 4095) / 4096 * 4096;
    return int32_t(std::min<int64_t>(n, INT32_MAX));
}

std::atomic<uint64_t> g_liveBuffers{0};
std::atomic<uint64_t> g_livePools{0};

} // namespace

CFrameNodePool::CFrameNodePool(uint32_t keep, uint64_t keepBytes) : m_keep(keep), m_keepBytes(keepBytes)
{
    ++g_livePools;
}

CFrameNodePool::~CFrameNodePool()
{
    --g_livePools;
}

uint64_t CFrameNodePool::LiveBuffers()
{
    return g_liveBuffers;
}

uint64_t CFrameNodePool::LivePools()
{
    return g_livePools;
}

void CFrameNodePool::Free(BYTE *buffer, int32_t capacity)
{
    if (!buffer)
        return;
    // Kept buffers are poisoned; the allocator gets its bytes back clean.
    POOL_UNPOISON(buffer, size_t(capacity));
    delete[] buffer;
    --g_liveBuffers;
}

CFrameNodePool *CFrameNodePool::Create(uint32_t keep, uint64_t keepBytes)
{
    return new (std::nothrow) CFrameNodePool(keep, keepBytes);
}

CMemBlock *CFrameNodePool::CreateFrame(const BYTE *data, int len, int frameLength)
{
    if (!data || len <= 0)
        return nullptr;
    int32_t capacity = 0;
    BYTE *buffer = Take(std::max(len, frameLength), &capacity);
    if (!buffer)
        return nullptr;
    auto *node = new (std::nothrow) CMemNode(buffer, capacity, this);
    auto *block = node ? new (std::nothrow) CMemBlock : nullptr;
    if (!block) {
        if (node)
            node->Release(); // gives the buffer back
        else
            Give(buffer, capacity);
        return nullptr;
    }
    std::memcpy(buffer, data, static_cast<size_t>(len));
    node->m_length = len;
    CAutoLock guard(&block->m_lock); // not shared yet; taken for the analysis
    block->m_nodes.push_back(node);
    return block;
}

BYTE *CFrameNodePool::Take(int32_t want, int32_t *capacity)
{
    {
        CAutoLock lock(&m_lock);
        auto it = m_free.lower_bound(want);
        if (it != m_free.end() && Fits(it->first, want)) {
            BYTE *buffer = it->second;
            *capacity = it->first;
            POOL_UNPOISON(buffer, size_t(it->first));
            m_freeBytes -= uint64_t(it->first);
            m_free.erase(it);
            ++m_reference;
            ++m_out;
            ++m_reuses;
            return buffer;
        }
    }
    int32_t n = Grown(want);
    BYTE *buffer = new (std::nothrow) BYTE[size_t(n)];
    if (!buffer)
        return nullptr;
    ++g_liveBuffers;
    *capacity = n;
    ++m_reference;
    ++m_out;
    ++m_allocations;
    return buffer;
}

void CFrameNodePool::Give(BYTE *data, int32_t capacity)
{
    {
        CAutoLock lock(&m_lock);
        if (data && !m_closed) {
            m_free.emplace(capacity, data);
            m_freeBytes += uint64_t(capacity);
            POOL_POISON(data, size_t(capacity));
            data = nullptr;
            // Over the bound the smallest go: they cost least to make again.
            while (!m_free.empty() && (m_free.size() > m_keep || m_freeBytes > m_keepBytes)) {
                auto smallest = m_free.begin();
                m_freeBytes -= uint64_t(smallest->first);
                Free(smallest->second, smallest->first);
                m_free.erase(smallest);
            }
        }
    }
    Free(data, capacity);
    --m_out;
    Release();
}

void CFrameNodePool::Close()
{
    {
        CAutoLock lock(&m_lock);
        m_closed = true;
        FreeKept();
    }
    Release();
}

void CFrameNodePool::FreeKept()
{
    for (auto &[capacity, buffer] : m_free)
        Free(buffer, capacity);
    m_free.clear();
    m_freeBytes = 0;
}

void CFrameNodePool::Release()
{
    if (--m_reference == 0)
        delete this;
}

uint32_t CFrameNodePool::KeptCount()
{
    CAutoLock lock(&m_lock);
    return static_cast<uint32_t>(m_free.size());
}

uint64_t CFrameNodePool::KeptBytes()
{
    CAutoLock lock(&m_lock);
    return m_freeBytes;
}
