/*
 * Lends read blocks from a list of free ones and sizes that list as tasks start and stop. Grow
 * adds a share and records as a deficit what the limit or memory refused; Shrink cancels that
 * deficit before deleting blocks. Take and Return move blocks between the list and the readers.
 */
#include "avpstore/io/read_block_manager.h"

#include "avpstore/base/avp_parameter.h"
#include "common/share_manager.h"

CReadBlockManager::~CReadBlockManager()
{
    if (!m_free.empty())
        CShareManager::ReportAssert("BlockManager\\ReadBlockManager", "ASSERT", ReportId(19));
    Clear();
}

void CReadBlockManager::Grow()
{
    AddTaskShare();
    m_wake.Wake();
}

void CReadBlockManager::AddTaskShare()
{
    CAutoLock lock(&m_lock);
    for (uint32_t i = 0; i < CAVPParameter::TaskBlockNumber; ++i) {
        if (m_created >= CAVPParameter::MaxReadBlockNumber) {
            // Owes the rest of the share, this block included: with a share of 8, a limit of 20
            // and 16 created, 4 are added and 4 owed.
            m_deficit += CAVPParameter::TaskBlockNumber - i;
            return;
        }
        CReadBlock *block = new CReadBlock;
        if (!block->IsValid()) {
            // Memory refused: owed like a block over the limit.
            delete block;
            m_deficit += CAVPParameter::TaskBlockNumber - i;
            return;
        }
        m_free.push_back(block);
        ++m_created;
    }
}

void CReadBlockManager::Shrink()
{
    CAutoLock lock(&m_lock);
    // Only free blocks are deleted, so one still lent to a reader is not touched.
    for (uint32_t i = 0; i < CAVPParameter::TaskBlockNumber && !m_free.empty(); ++i) {
        if (m_deficit != 0) {
            --m_deficit;
            continue;
        }
        delete m_free.front();
        m_free.pop_front();
        --m_created;
    }
}

CReadBlock *CReadBlockManager::Take()
{
    CAutoLock lock(&m_lock);
    if (m_free.empty())
        return nullptr;
    CReadBlock *block = m_free.front();
    m_free.pop_front();
    return block;
}

void CReadBlockManager::Return(CReadBlock *block)
{
    if (!block)
        return;
    // Reset before the block is listed, while no other thread can take it; the wake comes after,
    // so a woken thread can find it.
    block->Reset();
    {
        CAutoLock lock(&m_lock);
        m_free.push_back(block);
    }
    m_wake.Wake();
}

void CReadBlockManager::Clear()
{
    CAutoLock lock(&m_lock);
    // Blocks still lent out are not in this list, yet the count drops to 0, so they should be
    // returned before the call.
    for (CReadBlock *block : m_free)
        delete block;
    m_free.clear();
    m_created = 0;
    m_deficit = 0;
}

uint32_t CReadBlockManager::Created()
{
    CAutoLock lock(&m_lock);
    return m_created;
}

uint32_t CReadBlockManager::Deficit()
{
    CAutoLock lock(&m_lock);
    return m_deficit;
}

uint32_t CReadBlockManager::FreeCount()
{
    CAutoLock lock(&m_lock);
    return static_cast<uint32_t>(m_free.size());
}
