/*
 * Forwards a child's address, port, text and device queries to its parent, on which it holds one
 * counted reference from constructor to destructor.
 */
#include "cfgpack/child_node.h"

#include "common/guid_text.h"

CChildNodeBase::CChildNodeBase(CLocalNodeBase *parent, int nodeID, uint32_t type)
    : CLocalNodeBase(nodeID, type), m_parent(parent)
{
    if (m_parent)
        m_parent->AddRef();
}

CChildNodeBase::~CChildNodeBase()
{
    if (m_parent)
        m_parent->Release();
}

bool CChildNodeBase::GetAddress(char *buf, int len)
{
    // Without a parent the call gives false and buf stays untouched.
    return m_parent && m_parent->GetAddress(buf, len);
}

bool CChildNodeBase::GetPort(uint16_t *port)
{
    return m_parent && m_parent->GetPort(port);
}

bool CChildNodeBase::GetText1(char *buf, int len)
{
    return m_parent && m_parent->GetText1(buf, len);
}

bool CChildNodeBase::GetText2(char *buf, int len)
{
    return m_parent && m_parent->GetText2(buf, len);
}

int CChildNodeBase::GetDeviceID()
{
    return m_parent ? m_parent->GetID() : 0;
}

const GUID *CChildNodeBase::GetDeviceGUID()
{
    // A child without a parent yields the address of GUID_NULL, so callers can compare the result
    // without a null check.
    return m_parent ? m_parent->GetGUID() : &GUID_NULL;
}
