// The language table, text conversions, number formats, the centred message
// box and the processor load of the status line.
#pragma once

#include "common/ui_registry.h"
#include "platform/message_box.h"
#include "platform/sysload.h"

#include <map>
#include <string>

class Helper {
public:
    Helper();
    virtual ~Helper();

    // Created and loaded on first use (from the main thread at start-up)
    // and never destroyed.
    static Helper &Instance();

    // Picks the table by the system language; false when its file cannot
    // be read (every text then reads as the fallback text).
    bool LoadLanguage();
    // Reads one language file into the table; the first text of a key wins.
    bool LoadLanguageFile(const std::string &path);
    const std::string &LanguageFilePath() const { return m_path; }

    // "null arg" for an empty key, the fallback text for an unknown one.
    std::string GetText(const std::string &key) const;

    // The ANSI and OEM code pages are UTF-8 here. Conversions never throw:
    // every invalid sequence becomes U+FFFD.
    static std::wstring AnsiToWide(const std::string &text);
    static std::wstring Utf8ToWide(const std::string &text);
    static std::string WideToOem(const std::wstring &text);
    static std::string Utf8ToOem(const std::string &text);
    // Recorder texts that are not UTF-8 are GBK.
    static std::string GbkToUtf8(const std::string &text);

    static std::string FloatToString(float value); // "%.2f"
    static std::string IntToString(int value);

    // True for a non-empty text with at least one byte of 0x80 or more whose
    // lead and continuation bytes pair up (leads of up to six bytes count).
    static bool IsUtf8(const char *data, int len);

    // Shows a message box, centred on the main window when one is recorded;
    // the owner is accepted for the callers' sake, the box is always modal
    // to the application.
    static int CenterMessageBox(UiWindowId owner, const char *text, const char *caption, unsigned type);
    // Where a window of w x h that has just become active belongs: false
    // when it stays where it is (no main window yet, or it is one of the
    // windows the registry names), else the rectangle centred on the main
    // window.
    static bool PlaceActivatedWindow(UiWindowId activated, int width, int height, plat::ScreenRect &out);
    // A w x h rectangle whose centre lies on the centre of on.
    static plat::ScreenRect CentreOn(const plat::ScreenRect &on, int width, int height);

    // Processor load in percent since the previous call (the first call:
    // since boot); 0 when the counters cannot be read.
    int GetCpuUsage();
    void SetCpuStatPathForTest(const std::string &path) { m_statPath = path; }

private:
    std::string m_fallback;
    std::map<std::string, std::string> m_table;
    std::string m_path;

    std::string m_statPath = "/proc/stat";
    plat::CpuTimes m_lastCpu;
};
