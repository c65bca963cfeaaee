#include "common/helper.h"
#include "common/ui_registry.h"
#include "platform/system.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace helper_test {

namespace fs = std::filesystem;

namespace {

const std::string kResources = std::string(KIVO_SOURCE_DIR) + "/resources/language/";
const std::string kEnglish = kResources + "English (United States).ini";
const std::string kChinese = kResources + "Chinese (PRC).ini";
const std::string kFixtures = std::string(KIVO_TEST_DATA) + "/data/helper";
// U+FFFD in UTF-8, the character that takes the place of undecodable input.
const std::string kReplacement = "\xEF\xBF\xBD";

// Binary mode keeps carriage returns and a BOM visible to the checks. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the length of the key that starts at this position, prefix included, or 0 when there is
// none. "IDCS_OK=" gives 7; the bare prefix gives 0, so it never counts as a key.
size_t KeyLength(const std::string &text, size_t at)
{
    if (text.compare(at, 5, "IDCS_") != 0)
        return 0;
    size_t end = at + 5;
    // The casts matter: the character tests are undefined for the negative values that UTF-8 bytes
    // have where char is signed.
    while (end < text.size() && (std::isupper((unsigned char)text[end]) || std::isdigit((unsigned char)text[end]) ||
                                 text[end] == '_'))
        ++end;
    return end > at + 5 ? end - at : 0;
}

// A whole entry line: IDCS_KEY="text" with nothing around it and no quote
// inside the text; false for anything else.
bool ParseEntry(const std::string &line, std::string &key, std::string &text)
{
    size_t len = KeyLength(line, 0);
    // The minimum of three characters after the key stands for the equals sign and two separate
    // quotes. Without it, IDCS_A=" would pass with its opening quote taken as the closing one too.
    if (len == 0 || line.compare(len, 2, "=\"") != 0 || line.size() < len + 3 || line.back() != '"')
        return false;
    // Both outputs are already overwritten when an inner quote makes the function return false, so
    // callers may use them only after true.
    key = line.substr(0, len);
    text = line.substr(len + 2, line.size() - len - 3);
    return text.find('"') == std::string::npos;
}

// The keys and texts of a language file, read without Helper.
std::map<std::string, std::string> KeysOf(const std::string &path)
{
    // emplace keeps the first text of a repeated key, the same rule that the line parsing test
    // expects of Helper.
    std::map<std::string, std::string> keys;
    std::istringstream in(ReadFile(path));
    std::string line, key, text;
    while (std::getline(in, line))
        if (ParseEntry(line, key, text))
            keys.emplace(key, text);
    return keys;
}

// Sets (or unsets) an environment variable for the life of the object.
class LanguageOverride {
public:
    // Id 0 ends the override. The destructor sets 0 and not the earlier id, so these objects must
    // not be nested.
    explicit LanguageOverride(uint16_t id) { plat::OverrideSystemLanguageId(id); }
    ~LanguageOverride() { plat::OverrideSystemLanguageId(0); }
};

} // namespace

// ---- language files ----

TEST(HelperLanguage, EveryKeyInTheSourcesIsInBothFiles)
{
    auto english = KeysOf(kEnglish);
    auto chinese = KeysOf(kChinese);
    ASSERT_FALSE(english.empty());

    // The scan is purely textual: a key mentioned in a comment of the sources must be in both
    // files as well.
    std::set<std::string> used;
    for (const auto &entry : fs::recursive_directory_iterator(std::string(KIVO_SOURCE_DIR) + "/src")) {
        std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        std::string text = ReadFile(entry.path().string());
        for (size_t at = text.find("IDCS_"); at != std::string::npos; at = text.find("IDCS_", at + 1))
            if (size_t len = KeyLength(text, at))
                used.insert(text.substr(at, len));
    }
    for (const std::string &k : used) {
        EXPECT_TRUE(english.count(k)) << k << " missing in English";
        EXPECT_TRUE(chinese.count(k)) << k << " missing in Chinese";
    }

    // Compares the key sets in full, which also finds a key that no source mentions but only one
    // language has.
    std::set<std::string> englishKeys, chineseKeys;
    for (const auto &[k, v] : english)
        englishKeys.insert(k);
    for (const auto &[k, v] : chinese)
        chineseKeys.insert(k);
    EXPECT_EQ(englishKeys, chineseKeys);
}

TEST(HelperLanguage, FilesAreCleanUtf8WithUsableTexts)
{
    for (const std::string &path : {kEnglish, kChinese}) {
        std::string bytes = ReadFile(path);
        ASSERT_FALSE(bytes.empty()) << path;
        EXPECT_NE(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0) << path << " starts with a BOM";
        EXPECT_EQ(bytes.find('\r'), std::string::npos) << path;
        // Malformed sequences come back as replacement characters, so an unchanged result shows
        // that the input was well formed.
        EXPECT_EQ(Helper::Utf8ToOem(bytes), bytes) << path << " is not valid UTF-8";
        // Every line that names a key is an entry the table reads back whole.
        std::istringstream in(bytes);
        std::string line;
        int entries = 0;
        while (std::getline(in, line)) {
            // Only four letters are compared, without the underscore, so a mistyped key such as
            // IDCSOK is still picked up and then fails to parse.
            if (line.compare(0, 4, "IDCS") != 0)
                continue;
            ++entries;
            std::string key, text;
            EXPECT_TRUE(ParseEntry(line, key, text) && !text.empty()) << path << ": " << line;
        }
        // The map holds a repeated key once, while the counter counts each line, so a duplicate
        // makes the two differ.
        EXPECT_EQ(entries, int(KeysOf(path).size())) << path;
    }
    // Texts used as formats take exactly one integer ("%%" is a plain %).
    for (const std::string &path : {kEnglish, kChinese}) {
        auto keys = KeysOf(path);
        for (const char *k : {"IDCS_STR_RAM", "IDCS_NUM_D"}) {
            // Escaped percent signs go first, then the one %d. "%d%%" becomes "%d" and then
            // nothing; a second %d or another conversion would leave a percent sign behind.
            std::string rest = keys.at(k);
            for (size_t at = rest.find("%%"); at != std::string::npos; at = rest.find("%%", at))
                rest.erase(at, 2);
            size_t at = rest.find("%d");
            ASSERT_NE(at, std::string::npos) << path << " " << k;
            rest.erase(at, 2);
            EXPECT_EQ(rest.find('%'), std::string::npos) << path << " " << k;
        }
    }
    // The Chinese table is Chinese.
    auto chinese = KeysOf(kChinese);
    // IsUtf8 is false for plain 7-bit text, so true means the word holds at least one multi-byte
    // character.
    EXPECT_TRUE(Helper::IsUtf8(chinese.at("IDCS_OK").data(), int(chinese.at("IDCS_OK").size())));
}

TEST(HelperLanguage, LineParsing)
{
    Helper h;
    ASSERT_TRUE(h.LoadLanguageFile(kFixtures + "/language/English (United States).ini"));
    const std::string missing = "Config File is Missing";
    // IDCS_BLANK is asked for with and without its blank, to show that the line is skipped and not
    // stored under another name. IDCS_EMPTY must give an empty text and not the fallback: the key
    // is there.
    struct Case {
        const char *key;
        std::string text;
    } cases[] = {
        {"IDCS_FIRST", "First"},           // behind a BOM
        {"IDCS_OK", "OK"},                 // the first of two wins
        {"IDCS_BLANK", missing},           // leading blank
        {" IDCS_BLANK", missing},
        {"IDCS_BRACKET", missing},         // section-like line
        {"IDCS_COMMENT", missing},
        {"IDCS_QUOTE", "ends "},           // ends at the next quote
        {"IDCS_OPEN", "no closing quote"}, // runs to the end of the line
        {"IDCS_CRLF", "crlf"},
        {"IDCS_CRLF_OPEN", "crlf open"},
        {"IDCS_NO_EQUALS", missing},       // no "=": skipped
        {"IDCS_EMPTY", ""},
        {"IDCS_CN", "通道"},
        {"IDCS_LAST", missing},            // ends right after "=" at the end of the file
    };
    for (const Case &c : cases)
        EXPECT_EQ(h.GetText(c.key), c.text) << c.key;
}

TEST(HelperLanguage, CutLinesNeverReadPastTheirEnd)
{
    // Each file ends inside an entry, with nothing after it.
    kivotest::TempDir dir;
    const char *tails[] = {"IDCS_A", "IDCS_A=", "IDCS_A=\"", "IDCS", "\xEF\xBB\xBF", "\xEF\xBB"};
    for (const char *tail : tails) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is loaded. Opening it again truncates it, and nothing of the previous tail
        // remains.
        std::ofstream(dir.File("cut.ini"), std::ios::binary) << tail;
        Helper h;
        EXPECT_TRUE(h.LoadLanguageFile(dir.File("cut.ini"))) << tail;
        // Only the tail that reaches the opening quote makes an entry, one with an empty text. The
        // others define no key, yet the load still succeeds.
        std::string expected = std::string(tail) == "IDCS_A=\"" ? "" : "Config File is Missing";
        EXPECT_EQ(h.GetText("IDCS_A"), expected) << tail;
    }
}

TEST(HelperLanguage, GetTextFallbacks)
{
    // The same object is used after a failed load: look-ups answer with the fallback, and a later
    // load works normally. An empty key has its own answer, whether or not a table is loaded.
    Helper h;
    EXPECT_FALSE(h.LoadLanguageFile(kFixtures + "/language/none.ini"));
    EXPECT_EQ(h.GetText("IDCS_OK"), "Config File is Missing");
    EXPECT_EQ(h.GetText(""), "null arg");

    ASSERT_TRUE(h.LoadLanguageFile(kEnglish));
    EXPECT_EQ(h.GetText("IDCS_OK"), "OK");
    EXPECT_EQ(h.GetText("IDCS_NOT_A_KEY"), "Config File is Missing");
    EXPECT_EQ(h.GetText(""), "null arg");
}

TEST(HelperLanguage, SystemLanguageChoosesTheTable)
{
    // The English file of the fixtures folder stands in for an installed
    // one; there is no Chinese one there, so the built-in folder serves it.
    kivotest::ScopedEnv data("KIVO_DATA_DIR", kFixtures.c_str());
    {
        // The inner blocks end each override before the next part; one left in force would hide
        // the locale variables tested last.
        LanguageOverride english(1033);
        Helper h;
        EXPECT_TRUE(h.LoadLanguage());
        EXPECT_EQ(h.LanguageFilePath(), kFixtures + "/language/English (United States).ini");
        EXPECT_EQ(h.GetText("IDCS_FIRST"), "First");
        EXPECT_EQ(h.GetText("IDCS_UNKNOWN"), "Config File is Missing");
    }
    {
        LanguageOverride chinese(2052);
        Helper h;
        EXPECT_TRUE(h.LoadLanguage());
        EXPECT_EQ(fs::path(h.LanguageFilePath()).filename(), "Chinese (PRC).ini");
        EXPECT_EQ(h.GetText("IDCS_OK"), KeysOf(kChinese).at("IDCS_OK"));
        // The fallback text follows the chosen language. The locale cases below rely on this and
        // tell the tables apart by one unknown key.
        EXPECT_EQ(h.GetText("IDCS_UNKNOWN"), "配置文件丢失");
    }
    // Without an override the locale variables decide, LC_ALL first.
    struct Case {
        // The first variable that is present decides alone: C.UTF-8 in LC_ALL wins over a Chinese
        // LANG. The encoding after the dot plays no part, and zh_TW gets the English table because
        // the Chinese one is for zh_CN.
        const char *lcAll, *lcMessages, *lang;
        bool chinese;
    } cases[] = {{"zh_CN.UTF-8", nullptr, nullptr, true},
                 {"C.UTF-8", nullptr, "zh_CN.UTF-8", false},
                 {nullptr, "zh_CN.GB18030", "en_US.UTF-8", true},
                 {nullptr, nullptr, "zh_TW.UTF-8", false},
                 {nullptr, nullptr, nullptr, false}};
    for (const Case &c : cases) {
        kivotest::ScopedEnv a("LC_ALL", c.lcAll), m("LC_MESSAGES", c.lcMessages), l("LANG", c.lang);
        Helper h;
        EXPECT_TRUE(h.LoadLanguage());
        EXPECT_EQ(h.GetText("IDCS_UNKNOWN"), c.chinese ? "配置文件丢失" : "Config File is Missing")
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(HelperLanguage, InstanceLoadsOnce)
{
    kivotest::ScopedEnv data("KIVO_DATA_DIR", nullptr);
    // Which table the shared object holds depends on the locale of the machine, so the expected
    // word is picked from the path it reports.
    Helper &h = Helper::Instance();
    EXPECT_EQ(&h, &Helper::Instance());
    // The built-in data folder answers when nothing lies beside the program.
    EXPECT_EQ(h.GetText("IDCS_OK"), h.LanguageFilePath().find("Chinese") != std::string::npos ? "确定" : "OK");
}

// ---- text checks and conversions ----

TEST(HelperText, IsUtf8)
{
    // True needs at least one multi-byte sequence, and every lead byte followed by its full number
    // of continuation bytes. Values are not checked, so C0 AF passes here although the conversion
    // below replaces it. In the GBK sample CD A8 happens to look like a pair, but B5 is then a
    // continuation byte without a lead, which gives false.
    struct Case {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"abc", false},                               // plain 7-bit text
        {"", false},
        {"\xE4\xB8\xAD", true},                       // a Chinese character
        {"ab\xE4\xB8\xAD" "cd", true},
        {"\x80", false},                              // continuation without a lead
        {"\xE4\xB8", false},                          // sequence left open
        {"\xE4\x41\xAD", false},                      // broken by a plain byte
        {"\xFE", false},
        {"\xFF\xBF", false},
        {"\xC0\xAF", true},                           // overlong, but well paired
        {"\xED\xA0\x80", true},                       // surrogate, well paired
        {"\xF8\x88\x80\x80\x80", true},               // five-byte lead
        {"\xFC\x84\x80\x80\x80\x80", true},           // six-byte lead
        {"\xFC\x84\x80\x80\x80", false},              // six-byte lead cut short
        {"\xCD\xA8\xB5\xC0", false},                  // GBK text
    };
    for (const Case &c : cases)
        EXPECT_EQ(Helper::IsUtf8(c.bytes.data(), int(c.bytes.size())), c.utf8) << testing::PrintToString(c.bytes);
    // A length of zero or less gives false even though the bytes are valid, and so does a null
    // pointer with a positive length.
    EXPECT_FALSE(Helper::IsUtf8("\xE4\xB8\xAD", 0));
    EXPECT_FALSE(Helper::IsUtf8("\xE4\xB8\xAD", -3));
    EXPECT_FALSE(Helper::IsUtf8(nullptr, 3));
}

TEST(HelperText, MalformedUtf8BecomesReplacementCharacters)
{
    const std::string R = kReplacement;
    // The number of replacements depends on where decoding fails. E4 B8 is a valid beginning that
    // was cut, so it gives one. In ED A0 80 the second byte may not follow ED, so each byte fails
    // alone and gives three. Literals are split before a letter like "a" because a hex escape
    // would swallow it as another digit.
    struct Case {
        // Strings and not char pointers, because one case holds a zero byte that must survive the
        // conversion.
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"\xC0\xAF", R + R},                        // overlong "/"
        {"\xE0\x80\xAF", R + R + R},                // overlong, three bytes
        {"\xF0\x80\x80\xAF", R + R + R + R},        // overlong, four bytes
        {"\xED\xA0\x80", R + R + R},                // high surrogate
        {"\xED\xBF\xBF", R + R + R},                // low surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},        // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", R + R + R + R + R},  // five-byte lead
        {"\xFC\x84\x80\x80\x80\x80", R + R + R + R + R + R},
        {"\xE4\xB8", R},                            // cut at the end
        {"\xE4\xB8" "a", R + "a"},
        {"\x80\xBF", R + R},
        {"\xFE\xFF", R + R},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_NO_THROW(out = Helper::Utf8ToOem(c.in));
        EXPECT_EQ(out, c.out) << testing::PrintToString(c.in);
        // Going through wide text must replace in the same places as the direct conversion.
        EXPECT_EQ(Helper::WideToOem(Helper::AnsiToWide(c.in)), c.out);
    }
    // Wide texts that hold no scalar value.
    std::wstring wide = {wchar_t(0xD800), L'x', wchar_t(0x110000), wchar_t(-1)};
    EXPECT_EQ(Helper::WideToOem(wide), R + "x" + R + R);
    EXPECT_EQ(Helper::Utf8ToWide("\xE4\xB8\xAD" "a"), std::wstring({wchar_t(0x4E2D), L'a'}));
}

TEST(HelperText, LongTextConverts)
{
    std::string text;
    // 3336 bytes become 1112 wide characters, so a result length taken from the byte count would
    // be caught.
    for (int i = 0; i < 1112; ++i)
        text += "\xE4\xB8\xAD";
    EXPECT_EQ(Helper::Utf8ToWide(text).size(), 1112u);
    EXPECT_EQ(Helper::Utf8ToOem(text), text);
}

TEST(HelperText, GbkTextBecomesUtf8)
{
    // Each two-byte GBK character here becomes three bytes of UTF-8. A lead byte with nothing
    // after it gives one replacement and leaves the text before it intact.
    const std::string R = kReplacement;
    EXPECT_EQ(Helper::GbkToUtf8("\xCD\xA8\xB5\xC0" "1"), "通道1");
    EXPECT_EQ(Helper::GbkToUtf8("camera"), "camera");
    EXPECT_EQ(Helper::GbkToUtf8(""), "");
    EXPECT_EQ(Helper::GbkToUtf8("\xCD\xA8\xCD"), "通" + R);        // cut lead byte
    EXPECT_EQ(Helper::GbkToUtf8("a\xFF" "b"), "a" + R + "b");       // no GBK byte
    // 1000 bytes grow to 1500, more than a buffer sized by the input could hold.
    std::string longText;
    for (int i = 0; i < 500; ++i)
        longText += "\xCD\xA8";
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += "通";
    EXPECT_EQ(Helper::GbkToUtf8(longText), expected);
}

TEST(HelperText, NumberTexts)
{
    EXPECT_EQ(Helper::FloatToString(2.5f), "2.50");
    EXPECT_EQ(Helper::FloatToString(1023.999f), "1024.00");
    // -0.125 is exact in binary and lies halfway between two results; the tie goes to the even
    // digit, -0.12.
    EXPECT_EQ(Helper::FloatToString(-0.125f), "-0.12");
    EXPECT_EQ(Helper::IntToString(0), "0");
    EXPECT_EQ(Helper::IntToString(-42), "-42");
    // The smallest value has no positive counterpart in 32 bits, so negating it before formatting
    // would overflow.
    EXPECT_EQ(Helper::IntToString(INT32_MIN), "-2147483648");
}

// ---- processor load ----

TEST(HelperCpu, LoadFromStatCounters)
{
    kivotest::TempDir dir;
    const std::string stat = dir.File("stat");
    // Each call replaces the whole file and closes it before returning, so the next reading sees
    // complete counters.
    auto write = [&](const std::string &text) { std::ofstream(stat, std::ios::binary) << text; };

    Helper h;
    h.SetCpuStatPathForTest(stat);
    // user nice system idle iowait irq softirq steal guest guest_nice
    write("cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 50 0 50 350 50 0 0 0 0 0\nintr 1 2 3\n");
    // With no earlier reading, the counters are measured from zero. Idle time is idle plus iowait:
    // 700 + 100.
    EXPECT_EQ(h.GetCpuUsage(), 20); // since boot: idle 800 of 1000, 20.5 truncated
    write("cpu  200 0 150 730 120 0 0 0 0 0\n");
    // The total went from 1000 to 1200 and idle from 800 to 850, so 150 of 200 units were busy.
    EXPECT_EQ(h.GetCpuUsage(), 75); // idle 50 of 200
    write("cpu  200 0 150 730 120 0 0 0 0 0\n");
    // The total difference is zero here and must not be used as a divisor.
    EXPECT_EQ(h.GetCpuUsage(), 0); // nothing elapsed
    fs::remove(stat);
    EXPECT_EQ(h.GetCpuUsage(), 0); // unreadable: the stored counters stay
    write("cpu  300 0 250 830 120 0 0 0 0 0\n");
    // Measured against the reading before the file vanished: the total goes from 1200 to 1500, and
    // 200 busy of 300 is 66.7, rounded to 67.
    EXPECT_EQ(h.GetCpuUsage(), 67); // idle 100 of 300 since the last reading
    write("cpu0 1 2 3 4\n");
    // The line of a single processor must not be taken for the summary, although it starts with
    // the same letters.
    EXPECT_EQ(h.GetCpuUsage(), 0); // no summary line
    write("cpu  10 0 10 10 0 0 0 0 0 0\n");
    // The new total is 30, below the stored one; an unsigned difference would wrap to a huge
    // number.
    EXPECT_EQ(h.GetCpuUsage(), 0); // counters went backwards
}

TEST(HelperCpu, RealCountersGiveAPercentage)
{
    Helper h;
    int load = h.GetCpuUsage();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
}

// ---- message box ----

namespace {

class MessageBoxFixture : public testing::Test {
protected:
    void SetUp() override { CUiRegistry::Instance().ClearForTest(); }
    void TearDown() override
    {
        CUiRegistry::Instance().ClearForTest();
        plat::SetMessageBoxImpl(nullptr);
    }

    static void SetMain(UiWindowId id, plat::ScreenRect rect)
    {
        // The rectangle is captured by value, since the registry calls this after SetMain has
        // returned.
        CUiRegistry::Instance().SetMainWindow(id, [rect](plat::ScreenRect &out) {
            out = rect;
            return true;
        });
    }
};

bool SameRect(const plat::ScreenRect &a, const plat::ScreenRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

TEST_F(MessageBoxFixture, CentringArithmetic)
{
    // The centre of the window comes first, then half the box size is subtracted: 612 - 150 = 462
    // across and 484 - 60 = 424 down. Halving separately matters for odd sizes: 512 - 150 gives
    // 362, where halving the difference 1024 - 301 would give 361. The result is not clamped, so a
    // box larger than the window may start at negative coordinates.
    struct Case {
        plat::ScreenRect main;
        int w, h;
        int left, top;
    } cases[] = {
        {{100, 100, 1124, 868}, 300, 120, 462, 424},
        {{0, 0, 1024, 768}, 301, 121, 362, 324},       // odd sizes round down apart
        {{0, 0, 1025, 769}, 300, 120, 362, 324},
        {{-1024, 0, 0, 768}, 300, 120, -662, 324},     // a screen left of the first
        {{10, 20, 210, 120}, 400, 300, -90, -80},      // a box larger than the window
    };
    for (const Case &c : cases) {
        plat::ScreenRect r = Helper::CentreOn(c.main, c.w, c.h);
        EXPECT_TRUE(SameRect(r, {c.left, c.top, c.left + c.w, c.top + c.h}))
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST_F(MessageBoxFixture, OnlyNewWindowsAreMoved)
{
    plat::ScreenRect out{};
    EXPECT_FALSE(Helper::PlaceActivatedWindow(77, 300, 120, out)); // no main window yet

    SetMain(1, {100, 100, 1124, 868});
    CUiRegistry &reg = CUiRegistry::Instance();
    // Ids 1 to 5 are now known to the registry and must stay where they are. 77 is registered
    // nowhere, so it counts as a new window.
    reg.SetWindow(CUiRegistry::kModelDialog, 2);
    reg.SetWindow(CUiRegistry::kModelDialogUpper, 3);
    reg.SetWindow(CUiRegistry::kVideoToolBar, 4);
    reg.SetWindow(CUiRegistry::kAudioVolumePopup, 5);
    for (UiWindowId left : {1, 2, 3, 4, 5})
        EXPECT_FALSE(Helper::PlaceActivatedWindow(left, 300, 120, out)) << left;
    ASSERT_TRUE(Helper::PlaceActivatedWindow(77, 300, 120, out));
    EXPECT_TRUE(SameRect(out, {462, 424, 762, 544}));

    // A main window whose rectangle cannot be read moves nothing.
    reg.SetMainWindow(1, [](plat::ScreenRect &) { return false; });
    EXPECT_FALSE(Helper::PlaceActivatedWindow(77, 300, 120, out));
}

TEST_F(MessageBoxFixture, BoxIsCentredOnTheMainWindowWhenThereIsOne)
{
    // Text and caption are copied, as the pointers need not stay valid after the call. Building a
    // string from a null pointer is undefined, so the last call also depends on null being turned
    // into empty text before it gets here.
    struct Shown {
        std::string text, caption;
        unsigned type;
        bool centred;
        plat::ScreenRect placed;
    };
    std::vector<Shown> shown;
    plat::SetMessageBoxImpl([&](const char *text, const char *caption, unsigned type, const plat::ScreenRect *on) {
        Shown s{text, caption, type, on != nullptr, {}};
        // The rectangle pointer is null when there is no main window to centre on; placed then
        // stays all zero.
        if (on)
            s.placed = Helper::CentreOn(*on, 300, 120);
        shown.push_back(s);
        return plat::kIdCancel;
    });

    // Start-up failures come before the main window: the box goes where
    // the window system puts it.
    EXPECT_EQ(Helper::CenterMessageBox(0, "error text", "error", plat::kMbIconInformation), plat::kIdCancel);
    SetMain(1, {100, 100, 1124, 868});
    // The next box is owned by this dialog, yet the expected position is still the centre of the
    // main window.
    CUiRegistry::Instance().SetWindow(CUiRegistry::kModelDialog, 2);
    EXPECT_EQ(Helper::CenterMessageBox(2, "question", "", plat::kMbOkCancel), plat::kIdCancel);
    EXPECT_EQ(Helper::CenterMessageBox(0, nullptr, nullptr, plat::kMbOk), plat::kIdCancel);

    // Stops the test here if a call was lost, because the lines below index three entries.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "error text");
    EXPECT_EQ(shown[0].caption, "error");
    EXPECT_EQ(shown[0].type, unsigned(plat::kMbIconInformation));
    EXPECT_FALSE(shown[0].centred);
    EXPECT_EQ(shown[1].type, unsigned(plat::kMbOkCancel));
    EXPECT_TRUE(shown[1].centred);
    EXPECT_TRUE(SameRect(shown[1].placed, {462, 424, 762, 544}));
    EXPECT_EQ(shown[2].text, "");
    EXPECT_EQ(shown[2].caption, "");
}

TEST_F(MessageBoxFixture, WithoutAWindowSystemTheBoxAnswersZero)
{
    EXPECT_EQ(Helper::CenterMessageBox(0, "text", "", plat::kMbOk), 0);
}

} // namespace helper_test
