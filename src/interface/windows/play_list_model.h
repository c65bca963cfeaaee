// What the play list shows and decides, apart from its tree: the sources
// opened (backup folders and recorder disks) with the channel nodes bound
// to each and the recorder channels each lists; the days each source's
// channels recorded, with the channels under each day; the channels a
// disk took from another source's list until their days tell whether the
// disk records them too; the searches still pending; and what a double
// click plays. A plain class: the panel feeds it what the services answer
// and its tree shows what it says. UI thread only, except the searches,
// which the stream hub's thread looks up under their own lock.
#pragma once

#include "avpstore.h"
#include "common/critical_section.h"
#include "common/pdate.h"
#include "interface/shell/ui_payload.h"
#include "kivo_types.h"
#include "platform/thread_annotations.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class PlayListModel {
public:
    // One recorder channel read from a source.
    struct ChannelRecord {
        GUID channel{};
        std::string name;
        std::string ip;
        uint16_t port = 0;
        // Listed by another open source already (a disk's channel search
        // finds the channels of every open source): it keeps that source's
        // name, and stays with this disk only if the disk records it too.
        bool elsewhere = false;
    };
    struct Day {
        std::string text; // "yyyy-mm-dd"
        std::vector<uint32_t> channels;
    };
    struct Source {
        avp_dir_handle dir = 0;
        std::string path;
        // What it lists, and its channel nodes in the device tree's order.
        std::vector<ChannelRecord> listed;
        std::vector<uint32_t> channels;
        // In the order they came.
        std::vector<Day> days;
    };

    // The channel list of a backup folder and of a disk's channel search,
    // in source order with repeated channels dropped; false when the text
    // cannot be parsed.
    static bool ParseChannelXml(const std::string &text, std::vector<ChannelRecord> &out);
    // A disk's channels are numbered in the search's order; a channel that
    // another source lists (`listed`, by its GUID) takes that source's
    // record, marked `elsewhere`, and no number of this disk.
    static bool ParseLocalChannels(const std::string &text, std::vector<ChannelRecord> &out,
                                   const std::vector<ChannelRecord> &listed = {});
    // The days of a date search's answer in its order; none when it holds
    // no list of days.
    static std::vector<std::string> ParseDays(const std::string &text);

    // --- Sources ------------------------------------------------------------------
    // A source opened, without channels yet.
    void AddSource(avp_dir_handle dir, const std::string &path);
    const Source *Find(avp_dir_handle dir) const;
    // The channels bound for a source: the records it lists and their nodes
    // in the device tree's order; the nodes of records marked elsewhere
    // wait for their days.
    void SetChannels(avp_dir_handle dir, const std::vector<ChannelRecord> &records,
                     const std::vector<uint32_t> &nodes, const std::vector<uint32_t> &elsewhere);
    // The records of every open source but dir.
    std::vector<ChannelRecord> ListedElsewhere(avp_dir_handle dir) const;
    // The source goes: the channel nodes that go with it.
    std::vector<uint32_t> RemoveSource(avp_dir_handle dir);
    size_t SourceCount() const { return m_sources.size(); }

    // --- Days ---------------------------------------------------------------------
    // Where a day of a date search shows: whether the day is new under the
    // channel's source, and the channel new under the day.
    struct Shown {
        std::string day;
        bool newDay = false;
        bool newChannel = false;
    };
    // A date search's days for the channel, oldest first, under the source
    // that holds it; none when no source holds it.
    std::vector<Shown> AddDays(uint32_t channel, std::vector<std::string> days);
    // The channel's date search ended, with days or without: true when its
    // node must go (another source's channel that this disk turned out
    // not to record); it leaves its source then.
    bool DatesEnded(uint32_t channel, bool anyDay);

    // --- Searches (any thread) ---------------------------------------------------------
    // Stream id -> channel node id (a date search) or source handle (a
    // channel search).
    void AddSearch(uint32_t id, uint32_t value);
    bool FindSearch(uint32_t id, uint32_t *value = nullptr);
    // True when it was pending.
    bool ForgetSearch(uint32_t id);
    std::map<uint32_t, uint32_t> Searches();
    std::map<uint32_t, uint32_t> TakeSearches();

    // --- Playing --------------------------------------------------------------------------
    void SetPlayingDay(PDate day) { m_playingDay = day; }
    PDate PlayingDay() const { return m_playingDay; }
    void SetPlayingChannels(ChannelIdList channels) { m_playingChannels = std::move(channels); }
    const ChannelIdList &PlayingChannels() const { return m_playingChannels; }
    // One of the source's channels plays.
    bool IsPlaying(avp_dir_handle dir) const;

    // What a double click plays: a stop first or not, the day and its
    // channels (none: nothing plays).
    struct Play {
        bool stop = false;
        std::string day;
        ChannelIdList channels;
    };
    // A day's channels, always after a stop.
    Play PlayDay(const std::string &day, const ChannelIdList &channels);
    // One channel under a day; a stop first when its day's key is not the
    // key of the channel played before.
    Play PlayChannel(uint32_t channel, const std::string &day, const std::string &sourceKey);

private:
    Source *FindSource(avp_dir_handle dir);

    std::vector<Source> m_sources;
    // Nodes a disk took from another source's list, until their days come.
    std::set<uint32_t> m_foreign;
    ChannelIdList m_playingChannels;
    PDate m_playingDay;
    std::string m_playingKey;

    CCriticalSection m_searchLock;
    std::map<uint32_t, uint32_t> m_searches GUARDED_BY(m_searchLock);
};
