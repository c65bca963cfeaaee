// A stand-in stream hub for the dialogs that search records: it logs the
// searches opened, started and closed ("hub.Open <node id> <start> <end>
// <mask> <kind> <option>", "hub.Start <id>", "hub.Close <id>") and answers
// them as the test says, on a thread of its own as the hub answers.
#pragma once

#include "interface/fake_owners.h"

#include "common/guid_text.h"
#include "common/observer.h"
#include "interface/links/event_list_links.h"

#include <map>
#include <thread>
#include <vector>

namespace uitest {

class FakeSearchLinks : public EventListLinks {
public:
    FakeSearchLinks(uint32_t firstId, uint32_t clock) : nextId(firstId), now(clock) {}

    uint32_t OpenRecordSearch(const GUID &channel, uint32_t start, uint32_t end, uint32_t typeMask, uint32_t kind,
                              uint8_t option) override
    {
        Route("hub.Open " + std::to_string(ChannelIdByGuid(channel)) + " " + std::to_string(start) + " " +
              std::to_string(end) + " " + Hex(typeMask) + " " + std::to_string(kind) + " " + std::to_string(option));
        if (refuse)
            return 0;
        searches[nextId] = channel;
        return nextId++;
    }
    bool StartStream(uint32_t id) override
    {
        Route("hub.Start " + std::to_string(id));
        return true;
    }
    void CloseStream(uint32_t id) override { Route("hub.Close " + std::to_string(id)); }
    void AddObserver(HubObserver *observer) override { hub.AddObserver(observer); }
    uint32_t Now() override { return now; }

    void Answer(uint32_t id, uint32_t code, const GUID *channel, const record_list *records)
    {
        std::thread([&] { Notify(id, code, channel, records); }).join();
    }
    // The answer on the caller's thread.
    void Notify(uint32_t id, uint32_t code, const GUID *channel, const record_list *records)
    {
        MV_INTERACTION_DEF::event_notify_param e{};
        e.dwCode = code;
        e.dwId = id;
        e.dwParam = uintptr_t(channel);
        e.dwValue = uintptr_t(records);
        hub.NotifyObservers(e);
    }
    // The search of a channel still unanswered by the test, 0 when none.
    uint32_t SearchOf(const GUID &channel)
    {
        for (const auto &[id, g] : searches)
            if (g == channel)
                return id;
        return 0;
    }
    // The GUIDs of channel nodes, as the links read them; empty when one
    // has none.
    std::vector<GUID> GuidsOf(const std::vector<uint32_t> &ids)
    {
        std::vector<GUID> out;
        for (uint32_t id : ids) {
            GUID g{};
            if (!NodeGuid(id, &g))
                return {};
            out.push_back(g);
        }
        return out;
    }

    CPlaybackEventSyncObservable hub;
    std::map<uint32_t, GUID> searches;
    uint32_t nextId;
    bool refuse = false; // searches refused
    uint32_t now;
};

} // namespace uitest
