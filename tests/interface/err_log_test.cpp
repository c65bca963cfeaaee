// The trace file: emptied when opened, each line readable as soon as it
// ends, and silence when it cannot be written.
#include "interface/ui_test_support.h"

#include "interface/shell/err_log_stream.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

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

} // namespace err_log_test
