// What the user is told of recordings that cannot be read. Two things are
// kept apart: the spans the storage engine said are damaged (its damage
// events, told at once: the first of each channel in a play), and recorded
// time that gave no picture, judged from the record lists (when a channel
// recorded on the chosen day) and the panes' pictures (what came of it): a
// play that gives no picture at all, one whose first picture is of another
// day, and, at normal speed, pictures that jump over recorded time or stop
// before the recordings do. Time the engine said is damaged is told as
// damage; other time without pictures only as not shown, once per play and
// channel. A damaged day that gives way to another day is told once more,
// naming the day that plays instead. A plain class: the play window feeds it and shows what it finds.
// UI thread only.
#pragma once

#include "streamctrl/sources/playback_stream_base.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class UnreadableRecordings {
public:
    // Recorded time skipped by no more than this many seconds goes
    // unnamed: a record's times are whole seconds, a recorder may log a
    // record a little before its first frame.
    static constexpr uint32_t kSlackSeconds = 5;

    enum class Why {
        Damaged,  // the engine said the disk or folder is damaged there
        NotShown, // recorded, but no picture came, for whatever reason
    };
    // Recorded time [from, to) of the channel that gave no picture; when
    // a picture came after it, its time.
    struct Notice {
        unsigned channel;
        uint32_t from, to;
        std::optional<uint32_t> instead;
        Why why = Why::NotShown;
    };

    // A play from the chosen second on the day that starts at dayStart and
    // ends before dayEnd (UTC seconds): what was seen and told is forgotten,
    // the record lists are kept.
    void Start(uint32_t chosen, uint32_t dayStart, uint32_t dayEnd);
    // A jump: the channels' pictures go on from there.
    void MoveTo(uint32_t second);
    // Nothing plays.
    void Clear();

    // The channel's recorded spans of the day. They may come after the
    // channel's first picture or its end: those are judged again.
    std::optional<Notice> SetRecords(unsigned channel, const record_list &records);
    // A picture of the channel. exact: it plays forward at normal speed or
    // slower, where every picture comes and a jump means skipped time.
    std::optional<Notice> OnPicture(unsigned channel, uint32_t second, bool exact);
    // The channel's play ended (its stream's end, or no data at all).
    std::optional<Notice> OnEnd(unsigned channel, bool exact);
    // The engine met damage reading the channel: [from, to) may be lost,
    // and its pictures stop at from.
    std::optional<Notice> OnDamage(unsigned channel, uint32_t from, uint32_t to);

private:
    struct Channel {
        std::vector<std::pair<uint32_t, uint32_t>> recorded; // merged [start, end) of the day
        std::vector<std::pair<uint32_t, uint32_t>> damaged;  // [from, to) the engine said, this play
        std::optional<uint32_t> first, last;                 // the first and last pictures' seconds
        bool ended = false;
        bool toldDamage = false, toldNotShown = false;
        bool toldInstead = false; // damage told with the day that plays in its place
    };
    std::optional<Notice> JudgeFirst(unsigned channel, Channel &c, bool exact);
    std::optional<Notice> JudgeEnd(unsigned channel, Channel &c, bool exact);
    // Recorded seconds of the channel within [from, to).
    uint32_t RecordedIn(const Channel &c, uint32_t from, uint32_t to) const;
    // The first and past-the-last recorded second in [from, to), when any.
    std::optional<std::pair<uint32_t, uint32_t>> RecordedBounds(const Channel &c, uint32_t from, uint32_t to) const;
    std::optional<Notice> Tell(unsigned channel, Channel &c, uint32_t from, uint32_t to,
                               std::optional<uint32_t> instead);
    // Whether the engine said [from, to) of the channel is damaged, in part.
    static bool SaidDamaged(const Channel &c, uint32_t from, uint32_t to);

    uint32_t m_from = 0; // pictures are looked for from here
    uint32_t m_dayStart = 0, m_dayEnd = 0;
    std::map<unsigned, Channel> m_channels;
};
