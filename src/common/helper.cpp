/*
 * Serves texts in the system's language, along with text conversions, window centring and a
 * processor load figure. Instance builds one Helper and loads its table from an ini file; GetText
 * then looks keys up and falls back to one fixed text. The Unicode conversions work one code point
 * at a time through DecodeUtf8 and AppendUtf8, while GBK goes through iconv. GetCpuUsage compares
 * with the counters of the previous call, so its callers share one measuring interval.
 */
#include "common/helper.h"

#include "platform/paths.h"
#include "platform/system.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

constexpr uint16_t kChinesePrc = 2052;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char kBom[] = "\xEF\xBB\xBF";

void AppendUtf8(std::string &out, char32_t cp)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = kReplacement;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one scalar value at s[i] and advances i. Overlong forms,
// surrogates, values above U+10FFFF and leads of five or six bytes are
// invalid; each maximal invalid prefix gives one U+FFFD.
char32_t DecodeUtf8(const unsigned char *s, size_t n, size_t &i)
{
    unsigned char b = s[i++];
    if (b < 0x80)
        return b;
    int more;
    unsigned char lo = 0x80, hi = 0xBF; // range of the first continuation
    char32_t cp;
    // C0 and C1 could start nothing but overlong forms, so two-byte leads begin at C2.
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        cp = b & 0x0F;
        // The narrower first continuation shuts out overlong forms after E0 and surrogates after
        // ED: ED A0 fails because A0 is above 9F. The limits for F0 and F4 below do the same for
        // overlong forms and for values above U+10FFFF.
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        cp = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < more; ++k) {
        // The byte that does not fit is not consumed, so the next call starts at it: in E2 41 the
        // E2 gives U+FFFD and the 41 is still read as "A".
        if (i >= n || s[i] < lo || s[i] > hi)
            return kReplacement;
        cp = (cp << 6) | (s[i++] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

std::string Replacement()
{
    std::string r;
    AppendUtf8(r, kReplacement);
    return r;
}

} // namespace

// ---- language table ----

Helper::Helper() : m_fallback("Config File is Missing") {}

Helper::~Helper() = default;

Helper &Helper::Instance()
{
    // The initialiser of a local static runs once, even when several threads make the first call
    // together.
    static Helper *helper = [] {
        Helper *h = new Helper;
        h->LoadLanguage();
        return h;
    }();
    return *helper;
}

bool Helper::LoadLanguage()
{
    bool chinese = plat::SystemLanguageId() == kChinesePrc;
    // Set before the file is read, so that a missing file is already reported in the right
    // language.
    m_fallback = chinese ? "配置文件丢失" : "Config File is Missing";
    return LoadLanguageFile(
        plat::ResolveDataPath(chinese ? "language/Chinese (PRC).ini" : "language/English (United States).ini"));
}

bool Helper::LoadLanguageFile(const std::string &path)
{
    m_path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // With the byte order mark left on, the first line would not begin with IDCS and its entry
        // would be lost.
        if (first && line.compare(0, 3, kBom) == 0)
            line.erase(0, 3);
        first = false;
        // The file is opened in binary mode, so a line that ends in CR LF still carries its CR.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 4, "IDCS") != 0)
            continue;
        // key="text": the text runs from after the opening quote to the next
        // quote or the end of the line. A line without a text is no entry.
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq + 2 > line.size())
            continue;
        // Skips the equals sign and the opening quote. For IDCS_A="Yes" eq is 6, the text begins
        // at 8 and ends before the quote at 11.
        size_t begin = eq + 2;
        size_t end = line.find('"', begin);
        m_table.emplace(line.substr(0, eq),
                        line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    }
    return true;
}

std::string Helper::GetText(const std::string &key) const
{
    if (key.empty())
        return "null arg";
    auto it = m_table.find(key);
    return it == m_table.end() ? m_fallback : it->second;
}

// ---- conversions ----

std::wstring Helper::AnsiToWide(const std::string &text)
{
    return Utf8ToWide(text);
}

std::wstring Helper::Utf8ToWide(const std::string &text)
{
    std::wstring out;
    // Each character takes at least one byte, so this is enough room.
    out.reserve(text.size());
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();)
        out += static_cast<wchar_t>(DecodeUtf8(s, text.size(), i));
    return out;
}

std::string Helper::WideToOem(const std::wstring &text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::string Helper::Utf8ToOem(const std::string &text)
{
    // The round trip leaves valid text as it is and replaces what cannot be decoded.
    return WideToOem(Utf8ToWide(text));
}

std::string Helper::GbkToUtf8(const std::string &text)
{
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter only the ASCII part can be trusted.
        for (unsigned char c : text)
            out += c < 0x80 ? std::string(1, char(c)) : Replacement();
        return out;
    }
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char buf[256];
    while (inLeft > 0) {
        char *o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, size_t(o - buf));
        // E2BIG just means that buf is full: in and inLeft have moved on, and the next round
        // continues from there.
        if (r != size_t(-1) || errno == E2BIG)
            continue;
        out += Replacement();
        if (errno == EILSEQ) {
            ++in;
            --inLeft;
        } else {
            break; // incomplete sequence at the end
        }
    }
    iconv_close(cd);
    return out;
}

std::string Helper::FloatToString(float value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

std::string Helper::IntToString(int value)
{
    return std::to_string(value);
}

bool Helper::IsUtf8(const char *data, int len)
{
    if (!data || len <= 0)
        return false;
    // Counts the continuation bytes that the last lead still needs. Lengths are checked here, not
    // the value ranges that DecodeUtf8 checks.
    int pending = 0;
    bool allAscii = true;
    for (int i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x80)
            allAscii = false;
        if (pending > 0) {
            if ((c & 0xC0) != 0x80)
                return false;
            --pending;
            continue;
        }
        if (c < 0x80)
            continue;
        if ((c & 0xE0) == 0xC0)
            pending = 1;
        else if ((c & 0xF0) == 0xE0)
            pending = 2;
        else if ((c & 0xF8) == 0xF0)
            pending = 3;
        else if ((c & 0xFC) == 0xF8)
            pending = 4;
        else if ((c & 0xFE) == 0xFC)
            pending = 5;
        else
            return false; // a continuation without a lead, or 0xFE / 0xFF
    }
    // Plain ASCII answers false, and so does a text cut off inside a character.
    return !allAscii && pending == 0;
}

// ---- message box ----

plat::ScreenRect Helper::CentreOn(const plat::ScreenRect &on, int width, int height)
{
    // In an area from 0 to 1920 a window 400 wide gets left 760 and right 1160. The far edges are
    // computed from the near ones, so rounding in the halves cannot change the size.
    int left = on.left + (on.right - on.left) / 2 - width / 2;
    int top = on.top + (on.bottom - on.top) / 2 - height / 2;
    return plat::ScreenRect{left, top, left + width, top + height};
}

bool Helper::PlaceActivatedWindow(UiWindowId activated, int width, int height, plat::ScreenRect &out)
{
    const CUiRegistry &registry = CUiRegistry::Instance();
    plat::ScreenRect main;
    if (registry.IsLeftInPlace(activated) || !registry.MainWindowRect(main))
        return false;
    out = CentreOn(main, width, height);
    return true;
}

int Helper::CenterMessageBox(UiWindowId, const char *text, const char *caption, unsigned type)
{
    plat::ScreenRect main;
    bool onMain = CUiRegistry::Instance().MainWindowRect(main);
    return plat::ShowMessageBox(text ? text : "", caption ? caption : "", type, onMain ? &main : nullptr);
}

// ---- processor load ----

int Helper::GetCpuUsage()
{
    plat::CpuTimes now;
    if (!plat::ReadCpuTimes(now, m_statPath.c_str()))
        return 0;
    plat::CpuTimes last = m_lastCpu;
    // Stored before the check below, so that after counters went backwards the next call measures
    // from the new values.
    m_lastCpu = now;
    // Counters that went backwards (a different file, a wrap) measure nothing.
    if (now.total <= last.total || now.idle < last.idle)
        return 0;
    // With total up by 200 and idle up by 150 this is 100 - 75 + 0.5 = 25.5, cut to 25. The added
    // half turns the cut into rounding.
    double load = 100.0 - double(now.idle - last.idle) * 100.0 / double(now.total - last.total) + 0.5;
    return static_cast<int>(std::clamp(load, 0.0, 100.0));
}
