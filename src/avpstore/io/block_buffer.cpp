/*
 * Allocates page buffers and, for a block being read, keeps the trailer at its end in step with
 * the bytes consumed. A refused size or failed allocation leaves a null buffer of size 0, so
 * callers check IsValid first.
 */
#include "avpstore/io/block_buffer.h"

#include "avpstore/base/avp_parameter.h"
#include "common/share_manager.h"
#include "platform/file.h"

CBlockBuffer::CBlockBuffer(int size, Fill fill) : m_size(size)
{
    if (size <= 0) {
        CShareManager::ReportAssert("storemanager\\Block_RecFileHeader", "ASSERT", ReportId(143));
        m_size = 0;
        return;
    }
    m_data = static_cast<uint8_t *>(plat::AllocPages(static_cast<size_t>(size), fill == Zeroed));
    if (!m_data) {
        CShareManager::ReportAssert("storemanager\\Block_RecFileHeader", "ASSERT", ReportId(144));
        m_size = 0;
    }
}

CBlockBuffer::~CBlockBuffer()
{
    plat::FreePages(m_data);
}

CReadBlock::CReadBlock() : CBlockBuffer(static_cast<int>(CAVPParameter::BlockSize), FilledByRead)
{
    if (m_data && m_size >= BLOCK_TRAILER_SIZE)
        m_trailer = reinterpret_cast<block_trailer *>(m_data + m_size - BLOCK_TRAILER_SIZE);
    Reset();
}

void CReadBlock::Consume(unsigned newOffset)
{
    // Offsets may stand still or advance, but not enter the trailer: with a 4096-byte block and a
    // 16-byte trailer, 4080 is the last one accepted.
    if (!m_trailer || uint64_t(newOffset) + BLOCK_TRAILER_SIZE > uint64_t(m_size) || newOffset < m_consumed) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return;
    }
    uint32_t step = newOffset - m_consumed;
    // Clamped because the unsigned difference would wrap: 300 left and a step of 500 gives 0.
    m_trailer->used = m_trailer->used > step ? m_trailer->used - step : 0;
    m_consumed = newOffset;
}

void CReadBlock::Reset()
{
    if (m_trailer)
        *m_trailer = block_trailer{};
    m_consumed = 0;
    m_sequence = 0;
    m_number = 0;
    m_afterGap = false;
}
