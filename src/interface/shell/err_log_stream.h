// The trace file errLog.txt (plat::TraceFilePath). The program opens it
// as it starts, creating or emptying it; each line is written whole and
// flushed, so it can be read at once. When the file cannot be opened every
// line is dropped without a word. Any thread.
#pragma once

#include <sstream>
#include <string>

class ErrLogStream {
public:
    // Opens the trace file at path (its folder made when missing), emptied;
    // false when it cannot be opened: lines are dropped until the next Open.
    static bool Open(const std::string &path);
    // Opens it where the program keeps it.
    static bool OpenDefault();
    static bool IsOpen();
    // The open file's path; "" when none is open.
    static std::string Path();
    // One line; the end of line is added.
    static void WriteLine(const std::string &text);
    // From now on every report of the shared services hub (the engines'
    // failed checks, messages and damage lines) is written too, one line
    // each led by its local time. Once for the process; later calls change
    // nothing.
    static void TakeHubReports();
};

// A trace line made of pieces, written when the statement ends:
//   ErrLog() << "singleClick" << pane;
class ErrLogLine {
public:
    ErrLogLine() = default;
    ~ErrLogLine() { ErrLogStream::WriteLine(m_text.str()); }
    ErrLogLine(const ErrLogLine &) = delete;
    ErrLogLine &operator=(const ErrLogLine &) = delete;

    template <class T> ErrLogLine &operator<<(const T &piece)
    {
        m_text << piece;
        return *this;
    }

private:
    std::ostringstream m_text;
};

inline ErrLogLine ErrLog()
{
    return {};
}
