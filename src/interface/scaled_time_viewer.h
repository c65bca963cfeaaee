// The main time bar: one row per channel with its recorded spans over the
// shown day. Here are the parts the main frame's slots call; the time-bar
// work fills them in.
#pragma once

#include "interface/scaled_time_base.h"
#include "streamctrl/sources/playback_stream_base.h"

class ScaledTimeViewer : public ScaledTimeBase {
public:
    // The recorded spans of a channel, drawn on the channel's row.
    virtual void SetRecordList(unsigned channel, const record_list &records);
    // No rows' channels and spans, no clip band.
    virtual void Reset();
    // Row row shows the channel from now on; false when there is no such row.
    virtual bool AssignRow(int row, unsigned channel);

protected:
    ScaledTimeViewer() = default;
};
