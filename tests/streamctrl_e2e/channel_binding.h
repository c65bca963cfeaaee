// Makes each recorder channel of an opened source a channel node of the
// device tree and binds the node to the source, as the play list does: one
// IP channel of the recorder type per channel, bound in the storage engine,
// its append information naming the recorder channel.
#pragma once

#include "avpstore.h"
#include "cfgpack/channel_append_info.h"
#include "cfgpack/cfgpack_manager.h"
#include "cfgpack/config_pack.h"
#include "cfgpack/device_iterators.h"
#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/guid_text.h"
#include "stream_test_support.h"
#include "support/test_support.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace e2etest {

constexpr int kRecorderChannelType = 259;

struct ChannelRecord {
    GUID recorderChannel{};
    std::string name, ip;
    unsigned short port = 0;
};

struct BoundChannel {
    GUID node{};
    int nodeId = 0;
    GUID recorderChannel{};
};

// Packs the pending changes, applies them to the device tree and ends the
// pack.
inline void ApplyPendingPack()
{
    int length = 0;
    char *data = CfgPackManager::GetConfigPackData(&length);
    if (length > 0) {
        CConfigPack pack;
        pack.UnPack(data);
        CDeviceManager::Instance()->Update(&pack);
    }
    CfgPackManager::EndConfigPack(data);
}

// The recorder channel GUIDs of a channel list answer ("id" attributes of
// its items), in order, duplicates dropped, as records named and addressed
// after their place in the list.
inline std::vector<ChannelRecord> ChannelRecordsOf(const std::string &xml)
{
    std::vector<ChannelRecord> out;
    int i = 0;
    for (size_t at = xml.find("<item"); at != std::string::npos; at = xml.find("<item", at + 1)) {
        ++i;
        size_t id = xml.find("id=\"", at);
        size_t close = xml.find('>', at);
        if (id == std::string::npos || id > close)
            continue;
        GUID g = StringToGuid(xml.substr(id + 4, 38).c_str());
        if (std::any_of(out.begin(), out.end(), [&](const ChannelRecord &r) { return r.recorderChannel == g; }))
            continue;
        out.push_back({g, "Channel" + std::to_string(i), "127.0.0." + std::to_string(i), (unsigned short)i});
    }
    return out;
}

// The play list's observer of the hub while it waits for the answer of
// its channel search.
class ChannelListCatcher : public CSyncObserver<streamtest::Event> {
public:
    ~ChannelListCatcher() override { DetachAll(); }
    std::atomic<uint32_t> search{0};

    void OnNotify(streamtest::Event e, CSyncObservable<streamtest::Event> *) override
    {
        if (e.dwCode != NOTIFY_CHANNEL_LIST || e.dwId != search || !e.dwValue)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_list = reinterpret_cast<const char *>(e.dwValue);
        m_answered = true;
    }
    // The answer's text; false while none came.
    bool Answer(std::string *list)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        *list = m_list;
        return m_answered;
    }

private:
    std::mutex m_lock;
    std::string m_list;
    bool m_answered = false;
};

// The channels of the disks the storage engine has open, as the play list
// finds them: a channel search through the hub. Empty when no answer came
// within 30 s; list receives the answer's text.
inline std::vector<ChannelRecord> SearchChannels(CAppPlaybackStreamCtrl *hub, std::string *list)
{
    ChannelListCatcher catcher;
    hub->AddObserver(&catcher);
    catcher.search = hub->OpenChannelSearch();
    const bool answered = catcher.search != 0 && hub->StartStream(catcher.search) &&
                          kivotest::WaitUntil([&] { return catcher.Answer(list); }, std::chrono::seconds(30),
                                              "the channel list");
    if (catcher.search != 0)
        hub->CloseStream(catcher.search);
    hub->RemoveObserver(&catcher);
    return answered ? ChannelRecordsOf(*list) : std::vector<ChannelRecord>{};
}

// The channel records of a backup folder's description, as the play list
// reads them: each "content/item" gives the recorder channel, its name,
// address and port; repeated channels are dropped.
inline std::vector<ChannelRecord> FolderChannelRecordsOf(const std::string &xml)
{
    auto field = [](const std::string &item, const std::string &name) {
        const std::string open = "<" + name + ">", close = "</" + name + ">";
        const size_t at = item.find(open), end = item.find(close);
        return at == std::string::npos || end == std::string::npos ? std::string()
                                                                      : item.substr(at + open.size(), end - at - open.size());
    };
    std::vector<ChannelRecord> out;
    for (size_t at = xml.find("<item>"); at != std::string::npos; at = xml.find("<item>", at + 1)) {
        const std::string item = xml.substr(at, xml.find("</item>", at) - at);
        ChannelRecord r;
        r.recorderChannel = StringToGuid(field(item, "channelGUID").c_str());
        r.name = field(item, "channelName");
        r.ip = field(item, "ip");
        r.port = (unsigned short)std::atoi(field(item, "port").c_str());
        if (std::none_of(out.begin(), out.end(), [&](const ChannelRecord &o) { return o.recorderChannel == r.recorderChannel; }))
            out.push_back(r);
    }
    return out;
}

// Binds the records of the source dir; the nodes in the device tree's walk
// order with their ids. deviceType is the recorder type unless a test asks
// for another.
inline std::vector<BoundChannel> BindChannels(avp_dir_handle dir, const std::vector<ChannelRecord> &records,
                                              const std::vector<int> &deviceTypes = {})
{
    std::vector<GUID> made;
    CfgPackManager::BeginConfigPack();
    for (size_t i = 0; i < records.size(); ++i) {
        const ChannelRecord &r = records[i];
        GUID node{};
        const int type = i < deviceTypes.size() ? deviceTypes[i] : kRecorderChannelType;
        CfgPackManager::AddIPChannel(r.ip.c_str(), &node, r.name.c_str(), r.port, type);
        AVPSTORE_ConnectDirHandelAndNode(dir, &node, &r.recorderChannel);
        made.push_back(node);
        ChannelAppendInfoHelp append;
        append.SetChlNoFunc(GuidToString(r.recorderChannel).c_str());
        std::string text;
        append.GetXmlString(&text);
        CfgPackManager::SetAppendInfo(&node, text.c_str());
    }
    ApplyPendingPack();

    std::vector<BoundChannel> out;
    CIPChannelIterator walk;
    while (!walk.IsEnd()) {
        CLocalNodeBase *node = walk.Next();
        auto at = node ? std::find(made.begin(), made.end(), *node->GetGUID()) : made.end();
        if (at != made.end())
            out.push_back({*at, node->GetID(), records[size_t(at - made.begin())].recorderChannel});
    }
    return out;
}

} // namespace e2etest
