// The device tree as the program sets it up for the play list: the host,
// node ids counted from 124, the program's own server; channel nodes made
// and bound as the play list makes them. Everything goes again with it.
#pragma once

#include "channel_binding.h"
#include "service_host.h"

#include <string>
#include <vector>

namespace uitest {

class ChannelNodes {
public:
    ChannelNodes()
    {
        static e2etest::TestCfgHost *host = new e2etest::TestCfgHost;
        CfgPackManager::SetCfgPackInfoHelp(host);
        CDeviceManager::Instance()->SetIDCounter(&m_counter);
        CfgPackManager::BeginConfigPack();
        GUID server{};
        CfgPackManager::AddLocalServer(e2etest::TestCfgHost::kHostKind, &server);
        e2etest::ApplyPendingPack();
    }
    // The host stays: taking it away is reported.
    ~ChannelNodes()
    {
        CDeviceManager::Instance()->SetIDCounter(nullptr);
        CDeviceManager::Instance()->RemoveAll();
    }
    ChannelNodes(const ChannelNodes &) = delete;
    ChannelNodes &operator=(const ChannelNodes &) = delete;

    // New IP-channel nodes with these names, bound to no source; their ids.
    std::vector<uint32_t> Add(const std::vector<std::string> &names)
    {
        std::vector<e2etest::ChannelRecord> records;
        for (size_t i = 0; i < names.size(); ++i) {
            e2etest::ChannelRecord r;
            CreateGuid(&r.recorderChannel);
            r.name = names[i];
            r.ip = "10.0.0." + std::to_string(i + 1);
            r.port = uint16_t(8000 + i);
            records.push_back(r);
        }
        std::vector<uint32_t> ids;
        for (const e2etest::BoundChannel &b : e2etest::BindChannels(0, records))
            ids.push_back(uint32_t(b.nodeId));
        return ids;
    }

private:
    int32_t m_counter = e2etest::ServiceHost::kFirstNodeCounter;
};

} // namespace uitest
