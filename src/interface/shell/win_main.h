// The process entry of the player, as the program's main calls it once the
// QApplication exists.
#pragma once

#include "platform/win/win32.h"

// The main window is 1024 x 768, centred on the screen: each half of the
// difference rounded toward zero, negative on a smaller screen.
constexpr int kMainWindowWidth = 1024;
constexpr int kMainWindowHeight = 768;
POINT MainWindowPlace(int screenWidth, int screenHeight);

// The icon resource of the main window.
constexpr int kProgramIconId = 101;

// KIVO_EXIT_WHEN_SHOWN=1: once the main window is shown and the command
// line's paths are opened, the program says so on stderr and closes the
// way the close button does after its question (run.sh's start is timed
// and tested this way).
bool ExitWhenShown();

// Starts the player SDK and the picture library, registers the window
// classes, creates the main window, starts the services, opens the command
// line's paths (start_paths.h) and runs the message loop. 0 always.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
