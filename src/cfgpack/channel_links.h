// What channels and IP channels share: their five links and the streams
// their append information describes.
#pragma once

#include "cfgpack/local_node.h"
#include "common/guid_text.h"

// Streams of an append-information field (1536 bytes, maybe unterminated).
int AppendStreamCount(const char *field);
bool AppendStreamResolution(const char *field, int index, int *width, int *height);
bool AppendStreamText(const char *field, int index, char *buf, int len);

// Adds the links and stream queries to a node class given as Base, whose constructors it inherits.
// Base must declare the overridden methods virtual; the derived class supplies the
// append-information field.
template <class Base> class CChannelLinks : public Base {
public:
    using Base::Base;

    bool GetLinkGUID(GUID *out) override { return Get(m_link, out); }
    bool GetLinkBGUID(GUID *out) override { return Get(m_linkB, out); }
    bool GetRoleLink0GUID(GUID *out) override { return Get(m_roleLink0, out); }
    bool GetRoleLink4GUID(GUID *out) override { return Get(m_roleLink4, out); }
    bool GetRoleLink8GUID(GUID *out) override { return Get(m_roleLink8, out); }
    bool SetLinkGUID(const GUID *guid) override { return Set(m_link, guid); }
    bool SetLinkBGUID(const GUID *guid) override { return Set(m_linkB, guid); }
    bool SetRoleLink0GUID(const GUID *guid) override { return Set(m_roleLink0, guid); }
    bool SetRoleLink4GUID(const GUID *guid) override { return Set(m_roleLink4, guid); }
    bool SetRoleLink8GUID(const GUID *guid) override { return Set(m_roleLink8, guid); }

    // The field is asked for and parsed again on each query, so a changed text shows in the next
    // call without any cache to refresh.
    int GetStreamCount() override { return AppendStreamCount(AppendInfoField()); }
    bool GetStreamResolution(int index, int *width, int *height) override
    {
        return AppendStreamResolution(AppendInfoField(), index, width, height);
    }
    bool GetStreamText(int index, char *buf, int len) override
    {
        return AppendStreamText(AppendInfoField(), index, buf, len);
    }

protected:
    // Must not return null: the stream helpers measure the text at once, reading up to
    // CFG_APPEND_LEN bytes or to the first zero.
    virtual const char *AppendInfoField() = 0;

private:
    static bool Get(const GUID &link, GUID *out)
    {
        *out = link;
        // The link is copied out even when it is unset, so on false the caller holds GUID_NULL.
        return !IsNullGuid(link);
    }
    static bool Set(GUID &link, const GUID *guid)
    {
        // A null pointer clears the link, just as passing GUID_NULL does; whether the target
        // exists is not checked here.
        link = guid ? *guid : GUID_NULL;
        return true;
    }

    GUID m_link = GUID_NULL;
    GUID m_linkB = GUID_NULL;
    GUID m_roleLink0 = GUID_NULL;
    GUID m_roleLink4 = GUID_NULL;
    GUID m_roleLink8 = GUID_NULL;
};
