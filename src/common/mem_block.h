// Reference-counted chunked buffers: a CMemBlock is a chain of CMemNode
// buffers holding one frame or part of a stream; CMemPoolManager is the
// stateless front end every producer and consumer goes through.
#pragma once

#include "common/critical_section.h"
#include "kivo_frame.h"

#include <atomic>
#include <cstdint>
#include <list>

class CFrameNodePool;

class CMemNode {
public:
    // Holds a copy of nDataLen bytes; capacity grows to nDataLen when smaller.
    // Never throws: without memory Data() is null and the node is empty.
    CMemNode(int capacity, int nDataLen, const BYTE *pDataBuf);
    // An empty node over a buffer of the pool (capacity bytes), which gets
    // the buffer back when the node goes.
    CMemNode(BYTE *buffer, int capacity, CFrameNodePool *pool);
    virtual ~CMemNode();
    CMemNode(const CMemNode &) = delete;
    CMemNode &operator=(const CMemNode &) = delete;

    virtual int AddRef();
    virtual int Release(); // deletes the node at 0

    BYTE *Data() const { return m_data; }
    int Capacity() const { return m_capacity; }
    int Length() const { return m_length; }

private:
    friend class CMemPoolManager;
    friend class CFrameNodePool;

    std::atomic<int32_t> m_Reference{1};
    BYTE *m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
    CFrameNodePool *m_pool = nullptr; // where the buffer goes back, or null: freed
};

class CMemBlock {
public:
    CMemBlock() = default;
    virtual ~CMemBlock() = default;
    CMemBlock(const CMemBlock &) = delete;
    CMemBlock &operator=(const CMemBlock &) = delete;

private:
    friend class CMemPoolManager;
    friend class CFrameNodePool;

    std::atomic<int32_t> m_reference{1};
    CCriticalSection m_lock;
    std::list<CMemNode *> m_nodes GUARDED_BY(m_lock); // in byte order; one reference each
};

