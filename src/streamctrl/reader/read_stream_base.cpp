/*
 * Gives each operation defined here a default that does no work, so a derived stream overrides
 * just what its source supports. The bool defaults report false, the void ones return silently,
 * and no output argument is written, so callers must initialise outputs themselves.
 */
#include "streamctrl/reader/read_stream_base.h"

bool CReadStreamBase::Init(uint32_t, uint32_t, uint32_t, uint32_t, const std::string &, uint8_t)
{
    return false;
}

bool CReadStreamBase::InitSearch(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t)
{
    return false;
}

bool CReadStreamBase::SetKeyFrameOnly(const FILETIME *)
{
    return false;
}

bool CReadStreamBase::SetNormalPlay(const FILETIME *)
{
    return false;
}

bool CReadStreamBase::Seek(const FILETIME *, uint32_t)
{
    return false;
}

bool CReadStreamBase::SeekWithMode(const FILETIME *, uint32_t)
{
    return false;
}

bool CReadStreamBase::PlayReverseKeyFrames(const FILETIME *, uint32_t)
{
    return false;
}

void CReadStreamBase::SetChannelSearchParam(uint32_t) {}

// With no return value, a caller cannot tell an ignored acknowledgement from one that was taken.
void CReadStreamBase::AckFrame(uint32_t) {}

// The 0 means end of data; -1 here would ask the caller to keep retrying a stream that never
// yields a frame.
int CReadStreamBase::GetNextFrame(CFrameDataEx **)
{
    return 0;
}

bool CReadStreamBase::PictureInput(const GUID *, const FILETIME *, uint8_t, const char *, const void *, uint32_t)
{
    return false;
}

bool CReadStreamBase::DeletePicture(const GUID *, const FILETIME *)
{
    return false;
}

void CReadStreamBase::SetPictureKey(const uint32_t *) {}

// The 0 is neither READ_RESULT_DONE (1) nor READ_RESULT_FAILED (2), so comparing with just one of
// them does not identify this answer.
int CReadStreamBase::GetPicture(const GUID *, uint8_t **, int *)
{
    return 0;
}

bool CReadStreamBase::AddRecordTag(const GUID *, uint32_t, const char *)
{
    return false;
}

bool CReadStreamBase::DeleteRecordTag(const void *, const void *)
{
    return false;
}

bool CReadStreamBase::ResumePlay(const FILETIME *)
{
    return false;
}

int CReadStreamBase::GetRecordDataLength(const GUID *, uint32_t *)
{
    return 0;
}

void CReadStreamBase::SetWindow(uint32_t, uint32_t) {}

void CReadStreamBase::ReopenFrom(const FILETIME *) {}

bool CReadStreamBase::SearchRecordLog(const GUID *, CMarkupSTL *)
{
    return false;
}

int CReadStreamBase::OpenPlayback(uint32_t, const GUID *, uint32_t)
{
    // The failure code is 2, so test it by comparison: as a truth value it would read as success.
    return READ_RESULT_FAILED;
}

bool CReadStreamBase::SearchRecordDate(const GUID *, CMarkupSTL *)
{
    return false;
}

bool CReadStreamBase::SearchRecDate(const GUID *, uint32_t, CMarkupSTL *)
{
    return false;
}

bool CReadStreamBase::SearchRecordChannel(CMarkupSTL *)
{
    return false;
}

bool CReadStreamBase::SearchPictureLog(picture_log_list *)
{
    return false;
}

bool CReadStreamBase::SearchTag(CMarkupSTL *)
{
    return false;
}

CReadStreamBase *CReadStreamFactoryBase::CreateReadStream(std::string)
{
    // Null means no stream was made, so check the result before using it.
    return nullptr;
}
