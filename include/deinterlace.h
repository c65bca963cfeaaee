// The motion-adaptive deinterlacer and the version of the image library that
// holds it, as exported to programs outside the player.
//
// A frame arrives as two fields; the first (top) field is kept, and every line
// of the second is rebuilt either from the second fields of this and the
// previous frame (where the picture has been still for a while) or by
// edge-directed interpolation inside the first field (where it moves).
#pragma once

#include "kivo_export.h"
#include "kivo_types.h"

// Layouts accepted by InitDeinterlace (inFormat).
enum DEINTERLACE_INPUT_FORMAT {
    DEINTERLACE_IN_UYVY_FIELDS = 1, // two packed field pictures (y, then y2)
    DEINTERLACE_IN_I420_WOVEN = 2,  // one planar 4:2:0 frame, field lines alternate
    DEINTERLACE_IN_I420_STACKED = 3, // planar 4:2:0, the first field above the second
    DEINTERLACE_IN_NV12_WOVEN = 7,  // luma plane and one plane of interleaved chroma pairs
};

// Layouts written by DeinterlaceProcess (outFormat); any other value copies luma only.
enum DEINTERLACE_OUTPUT_FORMAT {
    DEINTERLACE_OUT_PLANAR = 2, // W x H luma, then U and V areas of H/2 lines of W bytes
    DEINTERLACE_OUT_YUY2 = 4,
    DEINTERLACE_OUT_UYVY = 5,
};

struct deinterlace_state;

class KIVO_EXPORT CDeinterlaceInterface {
public:
    CDeinterlaceInterface();
    ~CDeinterlaceInterface();
    // Copies share one state (counted), so either may be destroyed first.
    CDeinterlaceInterface(const CDeinterlaceInterface &other);
    CDeinterlaceInterface &operator=(const CDeinterlaceInterface &other);

    // Always 1. The fifth and sixth arguments are not used. Pictures too
    // narrow (below 128) or too short make no engine; DeinterlaceProcess
    // then leaves its output alone.
    int InitDeinterlace(int width, int height, int inLineSize, int inFormat, int unused5, int unused6,
                        int outLineSize, int outFormat);
    // Always 0. Mode 0 only doubles the rows of the first UYVY field picture.
    int DeinterlaceProcess(BYTE *y, BYTE *u, BYTE *v, BYTE *y2, BYTE *u2, BYTE *v2, BYTE *out, unsigned mode);

private:
    deinterlace_state *m_state;
};

// 0x1YYMMDD1 from the library's build date in BCD digits (29 Nov 2016 gives 0x11611291).
extern "C" KIVO_EXPORT unsigned GetVistrelLibVersion();
