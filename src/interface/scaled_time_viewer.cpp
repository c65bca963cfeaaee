/*
 * Takes record lists and resets without effect, and refuses every row in AssignRow.
 */
#include "interface/scaled_time_viewer.h"

void ScaledTimeViewer::SetRecordList(unsigned, const record_list &)
{
}

void ScaledTimeViewer::Reset()
{
}

bool ScaledTimeViewer::AssignRow(int, unsigned)
{
    return false;
}
