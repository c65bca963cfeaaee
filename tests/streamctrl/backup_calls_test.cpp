// The player's table of the backup streams: its write-callback setter
// answers as the player does, with a function and with none.
#include "media_play.h"
#include "streamctrl/backup/backup_calls.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace backup_calls_test {

namespace {

void Ignore(int, media_write_report *, int64_t *, void *, int) {}

TEST(BackupCalls, TheWriteCallbackNeedsTheRecordAndCanBeSwitchedOff)
{
    kivotest::TempDir dir;
    const media_play_call_table &calls = MediaPlayCalls();
    int port = 0;
    ASSERT_TRUE(calls.CreatePort(&port));
    int user = 0;
    EXPECT_FALSE(calls.SetWriteFileCBFun(port, Ignore, &user)) << "no data record";
    EXPECT_FALSE(calls.SetWriteFileCBFun(port, nullptr, nullptr)) << "no data record";
    ASSERT_TRUE(calls.StartDataRecord(port, dir.File("cam").c_str(), 0));
    EXPECT_TRUE(calls.SetWriteFileCBFun(port, Ignore, &user));
    EXPECT_TRUE(calls.SetWriteFileCBFun(port, Ignore, &user)) << "set again";
    EXPECT_TRUE(calls.SetWriteFileCBFun(port, nullptr, nullptr)) << "switched off";
    EXPECT_TRUE(calls.StopDataRecord(port));
    EXPECT_FALSE(calls.SetWriteFileCBFun(port, Ignore, &user)) << "the record ended";
    EXPECT_TRUE(calls.DestroyPort(port));
    EXPECT_FALSE(calls.DestroyPort(port));
}

} // namespace

} // namespace backup_calls_test
