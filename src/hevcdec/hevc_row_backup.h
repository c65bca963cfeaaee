// What decoding one CTB row writes, kept aside before a row job writes it,
// so that the row can be put back as it was: the row's samples, its bands
// of the per-picture maps, its CTB stores, its prediction-unit records and
// its band of the picture's motion field. Multi-thread mode starts rows
// from their entry points before it knows that the row above ends where
// the entry point says; when it does not (a damaged stream), the rows
// decoded too early are put back and decoded again as single-thread mode
// decodes them, so that no trace of the early work remains.
#pragma once

#include <cstddef>
#include <cstdint>

struct HevcDecoder;

// One row's parts, one after another.
struct HevcRowBackup {
    uint8_t *pucBytes;
    size_t uiCapacity;
    int32_t iRow; // the row held, -1 none
    int32_t iRowCount; // its prediction-unit records in use
};

// Bytes of one backup for dec's largest picture and CTB size.
size_t HevcRowBackupBytes(const HevcDecoder *dec);
// Keeps what decoding CTB row `row` of the current picture may write; puts
// it back. Rows are independent: each touches only its own row's parts.
void HevcRowBackupSave(const HevcDecoder *dec, HevcRowBackup *b, int32_t row);
void HevcRowBackupRestore(HevcDecoder *dec, const HevcRowBackup *b);
