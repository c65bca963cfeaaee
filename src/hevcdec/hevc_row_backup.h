// What decoding a region of CTBs writes, kept aside before a job writes it,
// so that the region can be put back as it was: its samples, its parts of
// the per-picture maps, its CTB stores, its prediction-unit records and its
// part of the picture's motion field. Multi-thread mode starts CTB rows and
// tiles from their entry points before it knows that the work before them
// ends where the entry point says; when it does not (a damaged stream), the
// regions decoded too early are put back and decoded again as single-thread
// mode decodes them, so that no trace of the early work remains.
#pragma once

#include <cstddef>
#include <cstdint>

struct HevcDecoder;

// CTB columns [x0, x1) of CTB rows [y0, y1).
struct HevcCtbRect {
    int32_t x0, y0, x1, y1;
};

// One region's parts, one after another.
struct HevcRowBackup {
    uint8_t *pucBytes;
    size_t uiCapacity;
    HevcCtbRect stRect; // the region held
    bool bHeld;
};

// Bytes of one backup of a CTB row of dec's widest picture and largest CTB,
// and of a whole picture of its largest size.
size_t HevcRowBackupBytes(const HevcDecoder *dec);
size_t HevcPictureBackupBytes(const HevcDecoder *dec);
// Keeps what decoding the region of the current picture may write (false,
// keeping nothing, when b is too small); puts it back. Regions that do not
// overlap are independent: each touches only its own parts.
bool HevcRegionBackupSave(const HevcDecoder *dec, HevcRowBackup *b, HevcCtbRect rect);
void HevcRegionBackupRestore(HevcDecoder *dec, const HevcRowBackup *b);
// The region of CTB row `row`.
HevcCtbRect HevcCtbRow(const HevcDecoder *dec, int32_t row);
