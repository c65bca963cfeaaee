// Channels of devices, sensors and alarm outputs: nodes that hang on a parent,
// keep it alive with a counted reference, and answer its questions for it.
#pragma once

#include "cfgpack/local_node.h"

class CChildNodeBase : public CLocalNodeBase {
public:
    // Adds a reference to parent (which may be null after a reported mistake).
    CChildNodeBase(CLocalNodeBase *parent, int nodeID, uint32_t type);
    ~CChildNodeBase() override;

    bool GetAddress(char *buf, int len) override;
    bool GetPort(uint16_t *port) override;
    bool GetText1(char *buf, int len) override;
    bool GetText2(char *buf, int len) override;
    int GetDeviceID() override;
    const GUID *GetDeviceGUID() override;

    CLocalNodeBase *Parent() const { return m_parent; }

protected:
    CLocalNodeBase *m_parent;
};
