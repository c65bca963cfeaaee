/*
 * Checks GUID conversion between text and stored bytes, and time values built from file times and
 * local calendar fields. In two tests the expected values come from a python3 process: its output
 * is read back in the order the cases were written, so both sides must walk them alike. The
 * remaining tests use fixed values that sit on edges, such as malformed text or times that differ
 * across a 32-bit boundary.
 */
#include "common/guid_text.h"
#include "common/time_value.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

namespace guid_time_test {

namespace {

// Bytes are written in memory order, high half first, so a GUID whose Data1 is 1 starts with
// "01000000" on a little-endian machine. That is the layout of Python's bytes_le, and the two
// strings compare directly.
std::string Hex(const void *p, size_t n)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

} // namespace

TEST(GuidText, MatchesPythonUuidBothWays)
{
    KIVO_REQUIRE_COMMANDS("python3");
    // Python prints the stored bytes (bytes_le) and the braced upper-case text.
    std::string out = kivotest::RunCommand(
        "python3 -c \"import uuid,random\n"
        "random.seed(7)\n"
        "ids=[uuid.UUID(int=0),uuid.UUID(int=(1<<128)-1),uuid.UUID('00000001-0002-0003-0405-060708090a0b')]\n"
        "ids+=[uuid.UUID(int=random.getrandbits(128)) for _ in range(40)]\n"
        "for u in ids: print(u.bytes_le.hex(), '{'+str(u).upper()+'}')\"");
    std::istringstream lines(out);
    std::string bytesHex, text;
    int n = 0;
    // Neither the hex bytes nor the braced text holds a blank, so splitting at whitespace yields
    // exactly one pair per printed line.
    while (lines >> bytesHex >> text) {
        GUID g = StringToGuid(text.c_str());
        EXPECT_EQ(Hex(&g, sizeof g), bytesHex) << text;
        EXPECT_EQ(GuidToString(g), text);
        ++n;
    }
    // Three fixed ids and 40 random ones. Without the count, a script that printed nothing would
    // skip the loop and pass.
    EXPECT_EQ(n, 43);
}

TEST(GuidText, FieldsAndMalformedText)
{
    GUID g = StringToGuid("{00000001-0002-0003-0405-060708090A0B}");
    EXPECT_EQ(g.Data1, 1u);
    EXPECT_EQ(g.Data2, 2u);
    EXPECT_EQ(g.Data3, 3u);
    // The last eight bytes are stored in the order they are written, across the hyphen, with no
    // byte swapping.
    const uint8_t d4[8] = {4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(std::memcmp(g.Data4, d4, 8), 0);
    // Lower-case digits are accepted, and reading stops at the closing brace.
    EXPECT_EQ(StringToGuid("{00000001-0002-0003-0405-060708090a0b}trailing"), g);

    // In turn: too few digits, empty, no braces, a wrong separator, no hex digits. Failure is
    // reported only as the null GUID, so a caller cannot tell it from a valid text of all zeros.
    for (const char *bad : {"{00000001-0002-0003-0405-0607}", "", "00000001-0002-0003-0405-060708090A0B",
                            "{00000001+0002-0003-0405-060708090A0B}", "{zz}"})
        EXPECT_TRUE(IsNullGuid(StringToGuid(bad))) << bad;
    EXPECT_TRUE(IsNullGuid(StringToGuid(nullptr)));
}

TEST(GuidText, MapsOrderByStoredBytes)
{
    // Data1 is little-endian in memory: 0x100 stores 00 01.., 0x1 stores 01 00..
    std::map<GUID, int, GuidLess> m;
    m[StringToGuid("{00000100-0000-0000-0000-000000000000}")] = 1;
    m[StringToGuid("{00000001-0000-0000-0000-000000000000}")] = 2;
    // Only the last byte is set, so this key sorts first. Ordering by the numeric value of Data1
    // would give 3, 2, 1 instead.
    m[StringToGuid("{00000000-0000-0000-0000-0000000000FF}")] = 3;
    std::vector<int> order;
    for (auto &kv : m)
        order.push_back(kv.second);
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
}

TEST(GuidText, CreateGivesDistinctVersion4)
{
    GUID a, b;
    ASSERT_TRUE(CreateGuid(&a));
    ASSERT_TRUE(CreateGuid(&b));
    EXPECT_NE(a, b);
    // The top four bits of Data3 hold the version number.
    EXPECT_EQ(a.Data3 >> 12, 4);
}

TEST(TimeValue, FileTimeConversions)
{
    // File times count 100-nanosecond units from 1601; this is the count at the start of 1970,
    // second 0 of Unix time.
    CTimeValue zero = CTimeValue::FromFileTime(116444736000000000ull);
    EXPECT_EQ(zero.Seconds(), 0);
    EXPECT_EQ(zero.Remainder(), 0u);
    // One second is 10,000,000 units, and the remainder of 5 is added on top.
    EXPECT_EQ(CTimeValue(1, 5).ToFileTime(), 116444736010000005ull);
    FILETIME ft = U64ToFileTime(133000000001234567ull);
    CTimeValue t = CTimeValue::FromFileTime(ft);
    FILETIME back;
    t.ToFileTime(back);
    EXPECT_EQ(FileTimeToU64(back), 133000000001234567ull);
    // The second pair has low halves 0 and 0xFFFFFFFF, so a comparison that ignored the high half
    // would get it backwards.
    EXPECT_TRUE(IsEarlierTime(0x100000000ull, 0x100000001ull));
    EXPECT_FALSE(IsEarlierTime(0x200000000ull, 0x1FFFFFFFFull));
    EXPECT_TRUE(IsSameTime(5, 5));
}

// Local calendar fields against Python's datetime in two zones, one with
// daylight saving, in summer and in winter (and just after a change).
TEST(TimeValue, LocalTimeMatchesPython)
{
    KIVO_REQUIRE_COMMANDS("python3");
    const char *zones[] = {"Asia/Shanghai", "Europe/Berlin"};
    const int dates[][6] = {{2024, 7, 15, 13, 45, 30}, {2024, 1, 10, 23, 5, 1}, {2023, 3, 26, 3, 30, 0}};
    // One interpreter answers every case: its start-up is the slow part.
    std::string script = "from datetime import datetime\nfrom zoneinfo import ZoneInfo\n";
    for (const char *zone : zones)
        for (auto &d : dates) {
            char line[160];
            // The Python text uses single quotes only, because the whole script is passed to the
            // shell inside double quotes.
            std::snprintf(line, sizeof line, "print(int(datetime(%d,%d,%d,%d,%d,%d,tzinfo=ZoneInfo('%s')).timestamp()))\n",
                          d[0], d[1], d[2], d[3], d[4], d[5], zone);
            script += line;
        }
    std::istringstream expected(kivotest::RunCommand("python3 -c \"" + script + "\""));
    for (const char *zone : zones) {
        // The zone must cover both the constructor and the getters, since each works in local
        // time.
        kivotest::ScopedTimeZone tz(zone);
        for (auto &d : dates) {
            long long want = 0;
            ASSERT_TRUE(expected >> want);
            CTimeValue t(d[0], d[1], d[2], d[3], d[4], d[5]);
            EXPECT_EQ(t.Seconds(), want) << zone << " " << d[0] << "-" << d[1] << "-" << d[2];
            // The fields are read from a value that went through a file time, so a loss in either
            // direction shows up here.
            CTimeValue back = CTimeValue::FromFileTime(t.ToFileTime());
            EXPECT_EQ(back.GetYear(), d[0]);
            EXPECT_EQ(back.GetMonth(), d[1]);
            EXPECT_EQ(back.GetDay(), d[2]);
            EXPECT_EQ(back.GetHour(), d[3]);
            EXPECT_EQ(back.GetMinute(), d[4]);
            EXPECT_EQ(back.GetSecond(), d[5]);
        }
    }
}

} // namespace guid_time_test
