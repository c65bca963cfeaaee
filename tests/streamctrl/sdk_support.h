// The player interface as the program runs it in the end-to-end tests:
// started once on Qt's (offscreen) screens and never ended, its decode
// threads and clock running beside the test.
#pragma once

#include "media_play.h"

#include <QApplication>

namespace streamtest {

inline bool StartPlayer()
{
    static int argc = 1;
    static char name[] = "test_streamctrl";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
    static const bool started = MEDIA_PLAY_Initial();
    return started;
}

} // namespace streamtest
