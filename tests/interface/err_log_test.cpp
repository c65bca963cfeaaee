// The trace file: emptied when opened, each line readable as soon as it
// ends, and silence when it cannot be written.
#include "interface/ui_test_support.h"

#include "common/share_manager.h"
#include "interface/shell/err_log_stream.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <thread>

namespace err_log_test {

namespace {

class UIErrLog : public ::testing::Test {
protected:
    void TearDown() override { ErrLogStream::Open(""); }

    kivotest::TempDir m_temp;
    const std::filesystem::path m_dir{m_temp.Path()};
};

} // namespace

TEST_F(UIErrLog, LinesAreReadableAsSoonAsTheyEnd)
{
    // The folder is made; an earlier trace is emptied.
    const std::string path = (m_dir / "state" / "kivoplayer" / "errLog.txt").string();
    std::filesystem::create_directories(m_dir / "state" / "kivoplayer");
    std::ofstream(path) << "old run\n";
    ASSERT_TRUE(ErrLogStream::Open(path));
    EXPECT_EQ(kivotest::ReadFile(path), "");
    ErrLog() << "singleClick" << 3;
    EXPECT_EQ(kivotest::ReadFile(path), "singleClick3\n");
    ErrLogStream::WriteLine("MainFrame::slot_stopPlay");
    EXPECT_EQ(kivotest::ReadFile(path), "singleClick3\nMainFrame::slot_stopPlay\n");

    const std::string fresh = (m_dir / "new" / "deeper" / "errLog.txt").string();
    ASSERT_TRUE(ErrLogStream::Open(fresh));
    ErrLog() << "doubleClick" << 0;
    EXPECT_EQ(kivotest::ReadFile(fresh), "doubleClick0\n");
    EXPECT_EQ(kivotest::ReadFile(path), "singleClick3\nMainFrame::slot_stopPlay\n");
}

TEST_F(UIErrLog, LinesOfSeveralThreadsStayWhole)
{
    const std::string path = (m_dir / "errLog.txt").string();
    ASSERT_TRUE(ErrLogStream::Open(path));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                ErrLog() << "thread " << t << " line " << i;
        });
    }
    for (std::thread &t : threads)
        t.join();
    std::ifstream in(path);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines)
        EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
    EXPECT_EQ(lines, 400);
}

TEST_F(UIErrLog, AFileThatCannotBeOpenedDropsEveryLineSilently)
{
    // Its folder would have to be made inside a file.
    std::filesystem::create_directories(m_dir);
    std::ofstream(m_dir / "plain") << "x";
    EXPECT_FALSE(ErrLogStream::Open((m_dir / "plain" / "errLog.txt").string()));
    EXPECT_FALSE(ErrLogStream::IsOpen());
    ErrLog() << "dropped";
    ErrLogStream::WriteLine("dropped too");
    EXPECT_TRUE(uitest::TakeShownBoxes().empty());
    EXPECT_EQ(kivotest::ReadFile((m_dir / "plain").string()), "x");
}

// The engines' reports go into the trace, each on a line of its own led by
// its local time: a message, a failed check with its place, an error.
TEST_F(UIErrLog, TheHubsReportsComeWithTheirTime)
{
    const std::string path = (m_dir / "errLog.txt").string();
    ASSERT_TRUE(ErrLogStream::Open(path));
    ErrLogStream::TakeHubReports();
    ErrLogStream::TakeHubReports(); // once only: still one line a report
    {
        wintest::ExpectReports reports; // the check below is no failure of the test
        CShareManager::ReportMessage("Damage: disk /x: section 3 of it", "file", 1);
        CShareManager::ReportAssert("StoreManager\\BackupPath", "ASSERT", 62);
        CShareManager::ReportError("lost frame");
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << kivotest::ReadFile(path);
    // "yyyy-mm-dd hh:mm:ss " and then the report (no std::regex: GCC 12
    // warns inside it at the tests' -O1).
    const auto ledByTime = [](const std::string &line, const std::string &report) {
        const std::string shape = "dddd-dd-dd dd:dd:dd ";
        if (line.size() != shape.size() + report.size() || line.substr(shape.size()) != report)
            return false;
        for (size_t i = 0; i < shape.size(); ++i)
            if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
                return false;
        return true;
    };
    EXPECT_TRUE(ledByTime(lines[0], "Damage: disk /x: section 3 of it")) << lines[0];
    EXPECT_TRUE(ledByTime(lines[1], "ASSERT StoreManager\\BackupPath:62")) << lines[1];
    EXPECT_TRUE(ledByTime(lines[2], "ERROR lost frame")) << lines[2];
}

} // namespace err_log_test
