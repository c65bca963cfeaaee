/*
 * Runs picture searches and reads as tasks: Start collects the whole result from the picture
 * stores, and GetNext then hands it out, the log in batches and a picture in one piece. Pointers
 * given out refer to memory the task owns.
 */
#include "avpstore/picture/picture_tasks.h"

#include "avpstore/picture/picture_store.h"
#include "avpstore/search/search_tasks.h"
#include "common/share_manager.h"

#include <algorithm>
#include <cstring>

namespace {

// Rounded down, so a batch holds whole items only.
constexpr uint32_t kPicturesPerCall = SEARCH_RESULT_BUFFER / sizeof(picture_log_item);

} // namespace

CSearchPictureLogTask::CSearchPictureLogTask(uint32_t start, uint32_t end, const task_context &context)
    : CTaskBase(GUID_NULL, start, end, context)
{
}

bool CSearchPictureLogTask::Start()
{
    if (m_context.pictures)
        m_context.pictures->SearchPictures(m_start, m_end, m_pictures);
    return !m_pictures.empty();
}

int CSearchPictureLogTask::GetNext(void **out)
{
    if (m_pictures.empty())
        return NoMoreData();
    // Each call refills this buffer, so the caller must finish with one batch before asking for
    // the next.
    m_buffer.assign(SEARCH_RESULT_BUFFER, 0);
    uint32_t count = 0;
    while (!m_pictures.empty() && count < kPicturesPerCall) {
        picture_log_item item = m_pictures.front();
        item.name[sizeof(item.name) - 1] = 0;
        std::memcpy(m_buffer.data() + count * sizeof(item), &item, sizeof(item));
        m_pictures.pop_front();
        ++count;
    }
    *out = m_buffer.data();
    return static_cast<int>(count * sizeof(picture_log_item));
}

CReadPictureTask::CReadPictureTask(const GUID &channel, const uint32_t key[2], const task_context &context)
    : CTaskBase(channel, 0, 0xFFFFFFFF, context), m_key{key ? key[0] : 0, key ? key[1] : 0}
{
}

// Release must empty the picture before the task is destroyed.
CReadPictureTask::~CReadPictureTask()
{
    if (!m_picture.empty())
        CShareManager::ReportAssert("TaskManager\\ReadPictureTask", "ASSERT", ReportId(17));
}

bool CReadPictureTask::Start()
{
    // A null key was stored as two zeros and so asks for time 0.
    uint64_t time = uint64_t(m_key[1]) << 32 | m_key[0];
    return m_context.pictures && m_context.pictures->ReadPicture(time, m_channel, m_picture) && !m_picture.empty();
}

void CReadPictureTask::Release()
{
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint8_t>().swap(m_picture);
}

int CReadPictureTask::GetNext(void **out)
{
    if (m_given || m_picture.empty())
        return NoMoreData();
    m_given = true;
    *out = m_picture.data();
    return static_cast<int>(m_picture.size());
}
