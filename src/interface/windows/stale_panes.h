// Which panes hold a picture of nothing that plays. When play moves on to a
// time where a pane's channel recorded nothing (past its last record, or
// into a stretch only other channels recorded), its player keeps the last
// picture it drew, frozen beside the panes of the new time. Such a pane is
// cleared; its channel's next picture shows in it again. A plain class: the
// play window feeds it the panes' pictures, their channels' record lists
// and the play position, and clears the panes it names. UI thread only.
#pragma once

#include "streamctrl/sources/playback_stream_base.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class StalePanes {
public:
    // A record's times are whole seconds, and the panes' pictures of one
    // moment reach the window a little apart: a pane counts as holding a
    // picture of the play position while its last picture, or one of its
    // channel's records, lies within this many seconds of it.
    static constexpr uint32_t kSlackSeconds = 2;

    // A pane with a channel, and that channel's recorded spans (null while
    // they are not known: such a pane is left as it is).
    struct Pane {
        int pane;
        const record_list *records;
    };

    // A picture of the pane at that second: it shows what plays.
    void OnPicture(int pane, uint32_t second);
    // The pane shows another channel, or none: its pictures are forgotten.
    void Forget(int pane);
    void Clear();
    // The panes whose channel recorded nothing at `second` and whose last
    // picture (if any) lies further from it, not cleared since their last
    // picture: from now on counted as cleared.
    std::vector<int> ToClear(uint32_t second, const std::vector<Pane> &panes);
    // The panes counted as cleared: a redraw of their last picture takes
    // it away again.
    std::vector<int> Cleared() const;

    // Whether a record of the list lies within the slack of the second (a
    // record with end 0 is still being written).
    static bool Recorded(const record_list &records, uint32_t second);

private:
    struct State {
        std::optional<uint32_t> last;
        bool cleared = false;
    };
    std::map<int, State> m_panes;
};
