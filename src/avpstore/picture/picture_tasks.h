// The picture-log search and the picture read over the picture stores
// registered with the engine; with none registered both find nothing and
// their Create calls fail.
#pragma once

#include "avpstore.h"
#include "avpstore/base/task_base.h"

#include <list>
#include <vector>

class CSearchPictureLogTask : public CTaskBase {
public:
    CSearchPictureLogTask(uint32_t start, uint32_t end, const task_context &context);
    bool Start() override;
    int GetNext(void **out) override;

private:
    std::list<picture_log_item> m_pictures;
    std::vector<uint8_t> m_buffer;
};

class CReadPictureTask : public CTaskBase {
public:
    CReadPictureTask(const GUID &channel, const uint32_t key[2], const task_context &context);
    ~CReadPictureTask() override;
    bool Start() override;
    void Release() override;
    int GetNext(void **out) override;

private:
    uint32_t m_key[2];
    std::vector<uint8_t> m_picture;
    bool m_given = false;
};
