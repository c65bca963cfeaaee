// The dialogs the play window opens: the folder chooser and the disk
// chooser of the welcome panel, the snapshot, clip, export and event-list
// dialogs of the playing panes.
#include "interface/play_window.h"

#include "interface/play_ctrl_bar.h"
#include "interface/time_bar_control.h"

void PlayWindow::SnapImage()
{
}

void PlayWindow::slot_clip()
{
    if (!m_clipMark) {
        m_clipMark = true;
        m_clipStart = m_position;
    } else if (m_position == m_clipStart) {
        return;
    }
    if (m_ctrlBar)
        m_ctrlBar->SetClipButton(m_clipMark);
    if (m_timeBarControl)
        m_timeBarControl->SetClipMode(m_clipMark);
}

void PlayWindow::slot_export()
{
}

void PlayWindow::slot_eventList()
{
}

void PlayWindow::OpenFolder()
{
}

void PlayWindow::OpenDisk()
{
}
