/*
 * Builds byte chains out of separately allocated nodes and reads them back by length, segment or
 * offset. CreateMemBlock starts a chain through AppendMemBlock, which fills the spare room of the
 * last node before adding another. Block and node are counted separately: both start at one
 * reference, and the last ReleaseMemBlock drops the chain's reference on each node, so a node
 * referenced elsewhere outlives its block. Walks over the chain hold the block's lock; the counts
 * are atomic and need none.
 */
#include "common/mem_block.h"

#include "common/frame_node_pool.h"
#include "common/share_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

CMemNode::CMemNode(int capacity, int nDataLen, const BYTE *pDataBuf)
{
    int32_t len = std::max(nDataLen, 0);
    // At least one byte is allocated even for a zero size, so a null Data() can only mean that
    // memory ran out; AppendMemBlock relies on this.
    int32_t wanted = (capacity <= len) ? len : capacity;
    // Never throws: a node whose buffer could not be had stays empty.
    m_data = new (std::nothrow) BYTE[wanted > 0 ? wanted : 1];
    if (!m_data)
        return;
    m_capacity = wanted;
    if (pDataBuf && len > 0)
        std::memcpy(m_data, pDataBuf, static_cast<size_t>(len));
    // Without source bytes the node starts empty, yet its capacity still covers nDataLen.
    m_length = pDataBuf ? len : 0;
}

CMemNode::CMemNode(BYTE *buffer, int capacity, CFrameNodePool *pool)
    : m_data(buffer), m_capacity(buffer ? capacity : 0), m_pool(pool)
{
}

CMemNode::~CMemNode()
{
    if (m_pool)
        m_pool->Give(m_data, m_capacity);
    else
        delete[] m_data;
}

int CMemNode::AddRef()
{
    return ++m_Reference;
}

int CMemNode::Release()
{
    // The result is kept in a local because the members are gone after the delete.
    int n = --m_Reference;
    if (n == 0)
        delete this;
    return n;
}

CMemPoolManager *CMemPoolManager::Instance()
{
    static CMemPoolManager *pool = [] {
        auto *p = new CMemPoolManager;
        CShareManager::RegisterSingleton(p, "CMemPoolManager");
        return p;
    }();
    return pool;
}

CMemBlock *CMemPoolManager::CreateMemBlock(const BYTE *data, int len, int nodeCapacity)
{
    if (!data || len <= 0)
        return nullptr;
    auto *block = new (std::nothrow) CMemBlock;
    if (!block)
        return nullptr;
    if (!AppendMemBlock(block, data, len, nodeCapacity)) {
        // A plain delete is enough here: a failed append has put no node into the new block.
        delete block;
        return nullptr;
    }
    return block;
}

bool CMemPoolManager::AppendMemBlock(CMemBlock *block, const BYTE *data, int len, int nodeCapacity)
{
    if (!block)
        return false;
    if (len <= 0)
        return len == 0;
    if (!data)
        return false;
    CAutoLock guard(&block->m_lock);
    // A nodeCapacity of 0 skips topping up, so the data gets a node of its own. Otherwise, with
    // 100 bytes of room left, 250 bytes at nodeCapacity 1000 split into 100 here and 150 in a new
    // node of capacity 1000.
    if (nodeCapacity != 0 && !block->m_nodes.empty()) {
        CMemNode *last = block->m_nodes.back();
        int room = last->m_capacity - last->m_length;
        if (room > 0) {
            int n = std::min(len, room);
            std::memcpy(last->m_data + last->m_length, data, static_cast<size_t>(n));
            last->m_length += n;
            if (n == len)
                return true;
            data += n;
            len -= n;
        }
    }
    CMemNode *node = new (std::nothrow) CMemNode(std::max(nodeCapacity, len), len, data);
    if (!node || !node->Data()) {
        delete node;
        return false;
    }
    try {
        block->m_nodes.push_back(node);
    } catch (const std::bad_alloc &) {
        delete node;
        return false;
    }
    return true;
}

void CMemPoolManager::AddRefMemBlock(CMemBlock *block)
{
    if (block)
        ++block->m_reference;
}

int CMemPoolManager::ReleaseMemBlock(CMemBlock *block)
{
    if (!block)
        return 0;
    int n = --block->m_reference;
    if (n == 0) {
        {
            // The inner scope releases the lock before the block that contains it is deleted.
            CAutoLock guard(&block->m_lock);
            for (CMemNode *node : block->m_nodes)
                node->Release();
            block->m_nodes.clear();
        }
        delete block;
    }
    return n;
}

int CMemPoolManager::GetMemBlockLength(CMemBlock *block)
{
    if (!block)
        return 0;
    CAutoLock guard(&block->m_lock);
    int64_t total = 0;
    for (CMemNode *node : block->m_nodes)
        total += node->m_length;
    // A block holds one frame; lengths beyond int are not representable here.
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

void CMemPoolManager::GetMemBlockSegments(CMemBlock *block, std::list<_mem_segment> &out)
{
    if (!block)
        return;
    CAutoLock guard(&block->m_lock);
    // Entries are added behind whatever out already holds and point into the nodes, so the caller
    // must keep its block reference while using them.
    for (CMemNode *node : block->m_nodes)
        out.push_back(_mem_segment{node->m_data, node->m_length});
}

uint32_t CMemPoolManager::CopyMemBlock(CMemBlock *block, uint64_t offset, void *dst, uint32_t len)
{
    if (!block || !dst)
        return 0;
    CAutoLock guard(&block->m_lock);
    auto *out = static_cast<BYTE *>(dst);
    uint32_t copied = 0;
    for (CMemNode *node : block->m_nodes) {
        uint64_t nodeLen = static_cast<uint64_t>(node->m_length);
        // With nodes of 100 and 50 bytes, offset 120 skips the first and becomes 20 in the second;
        // asking for 40 bytes then returns 30.
        if (offset >= nodeLen) {
            offset -= nodeLen;
            continue;
        }
        uint64_t n = std::min<uint64_t>(nodeLen - offset, len - copied);
        std::memcpy(out + copied, node->m_data + offset, static_cast<size_t>(n));
        copied += static_cast<uint32_t>(n);
        offset = 0;
        if (copied == len)
            break;
    }
    return copied;
}

void CMemPoolManager::GetMemBlockNodes(CMemBlock *block, std::list<const CMemNode *> &out)
{
    if (!block)
        return;
    CAutoLock guard(&block->m_lock);
    // No node references are taken for the caller.
    out.insert(out.end(), block->m_nodes.begin(), block->m_nodes.end());
}
