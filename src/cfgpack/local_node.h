// The nodes of the device and channel tree: reference-counted holders of one
// record each, answering questions about it through one wide interface.
// Nodes are made and destroyed only by the device manager; everybody else
// gets them from lookups and iterators with a reference added and gives them
// back with Release.
#pragma once

#include "kivo_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>

class CConfigPack;
class CLocalNodeBase;

class CTypeCheck {
public:
    explicit CTypeCheck(uint32_t type) : m_type(type) {}

    static bool IsDevice(uint32_t type) { return type > 256 && type < 511; }
    static bool IsSensor(uint32_t type) { return type > 768 && type < 1023; }
    static bool IsAlarmOut(uint32_t type) { return type > 1024 && type < 1279; }
    // Relation records carry the base of a type's range.
    static int BaseType(uint32_t type);

    bool IsDevice() const { return IsDevice(m_type); }
    bool IsSensor() const { return IsSensor(m_type); }
    bool IsAlarmOut() const { return IsAlarmOut(m_type); }
    int BaseType() const { return BaseType(m_type); }
    // The node's type as the stream control asks for it (device types, 130, servers ...).
    int NodeType() const { return int(m_type); }

protected:
    void SetNodeType(uint32_t type) { m_type = type; }

private:
    uint32_t m_type;
};

// Text getters copy at most len - 1 characters and always terminate; a
// buffer below the stated minimum is reported and filled all the same.
class CLocalNode : public CTypeCheck {
public:
    explicit CLocalNode(uint32_t type);
    virtual ~CLocalNode() = default;
    CLocalNode(const CLocalNode &) = delete;
    CLocalNode &operator=(const CLocalNode &) = delete;

    virtual int GetID() = 0;
    virtual const GUID *GetGUID() = 0;
    virtual bool AddToConfigPack(CConfigPack *pack, int op) = 0;
    virtual bool GetAddress(char *buf, int len);
    virtual bool GetAddress2(char *buf, int len);
    virtual bool GetPort(uint16_t *port);
    virtual bool GetText1(char *buf, int len);
    virtual bool GetText2(char *buf, int len);
    virtual bool GetName(char *buf, int len) = 0;
    virtual bool GetDisplayName(char *buf, int len) { return GetName(buf, len); }
    virtual bool GetAreaID(int *id) = 0;
    virtual bool GetAreaGUID(GUID *guid) = 0;
    virtual int GetParentServerID1() = 0;
    virtual GUID *GetParentServerGUID1(GUID *out) = 0;
    virtual int GetParentServerID2() = 0;
    virtual GUID *GetParentServerGUID2(GUID *out) = 0;
    virtual int GetChannelNo();
    virtual bool GetLinkGUID(GUID *out);
    virtual bool GetSensorLinkGUID(GUID *out);
    virtual int GetSensorNo();
    virtual int GetAlarmOutNo();
    virtual bool GetLinkBGUID(GUID *out);
    virtual bool GetRoleLink4GUID(GUID *out);
    virtual bool GetRoleLink8GUID(GUID *out);
    virtual bool GetRoleLink0GUID(GUID *out);
    virtual uint8_t GetChannelOption();
    virtual int GetStreamCount();
    virtual bool GetStreamResolution(int index, int *width, int *height);
    // "<n> <res> <fps>fps" into buf of len bytes; a longer text is cut.
    virtual bool GetStreamText(int index, char *buf, int len);
    virtual bool GetAppendInfo(char *buf, int len);
    virtual int GetDeviceID();
    virtual const GUID *GetDeviceGUID();
    virtual int GetDeviceOption();
    virtual int GetDeviceType();
    virtual int GetDeviceValue();
    virtual int GetAlarmOutValue();
    virtual bool IsSensorModeOne();
    virtual bool IsSensorOptionSet();
    virtual bool GetAlarmOutLinkGUID(GUID *out);
    virtual bool IsEnabled() { return true; }
    virtual bool IsPNP();
    virtual int GetPNPIndex();
};

class CLocalNodeBase : public CLocalNode {
public:
    CLocalNodeBase(int nodeID, uint32_t type);
    ~CLocalNodeBase() override;

    void AddRef() { m_refs.fetch_add(1); }
    // Destroys the node when the count reaches 0; returns the new count.
    int Release();

    int GetID() override { return m_id; }
    bool GetAreaID(int *id) override;
    bool GetAreaGUID(GUID *guid) override;
    // Ranked parents: order 1 prefers 33, 4609, 5121, 4865; order 2 34, 5121, 4865, 4609.
    int GetParentServerID1() override { return RankedParentID(1); }
    GUID *GetParentServerGUID1(GUID *out) override { return RankedParentGUID(1, out); }
    int GetParentServerID2() override { return RankedParentID(2); }
    GUID *GetParentServerGUID2(GUID *out) override { return RankedParentGUID(2, out); }

    virtual int GetBaseType() { return NodeType(); }
    virtual bool AddSensor(CLocalNodeBase *sensor);
    virtual bool RemoveSensor(CLocalNodeBase *sensor);
    virtual CLocalNodeBase *GetSensor(int index);
    virtual void GetSensors(std::list<CLocalNodeBase *> &out);
    virtual bool AddAlarmOut(CLocalNodeBase *alarmOut);
    virtual bool RemoveAlarmOut(CLocalNodeBase *alarmOut);
    virtual CLocalNodeBase *GetAlarmOut(int index);
    virtual void GetAlarmOuts(std::list<CLocalNodeBase *> &out);
    virtual bool SetLinkBGUID(const GUID *guid);
    virtual bool SetRoleLink0GUID(const GUID *guid);
    virtual bool SetRoleLink4GUID(const GUID *guid);
    virtual bool SetRoleLink8GUID(const GUID *guid);
    virtual bool SetLinkGUID(const GUID *guid);
    virtual bool AttachToParent() { return false; }
    virtual bool DetachFromParent() { return false; }
    virtual bool SetEnabled(bool enabled);

    // How many nodes exist in the process; nothing in the program reads it,
    // tests use it to prove every node was freed.
    static size_t LiveNodeCount();

private:
    bool AreaOf(CLocalNodeBase **area);
    CLocalNodeBase *RankedParent(int order);
    int RankedParentID(int order);
    GUID *RankedParentGUID(int order, GUID *out);

    int m_id;
    std::atomic<long> m_refs{1};
};

// Copies a record's text field out to a caller's buffer (see CLocalNode).
bool CopyFieldOut(char *buf, int len, const char *field, size_t fieldSize, int minLen, const char *file, int line);
// The parent's name, '_' and the node's own name, cut to len - 1 characters.
bool FormatDisplayName(CLocalNode *parent, const char *name, size_t nameSize, char *buf, int len, const char *file,
                       int line);
