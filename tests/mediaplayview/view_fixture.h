// A started player and windows to show its ports in: what the tests of the
// display, overlay, shared-window and snapshot calls start from. Each test
// starts the player and ends it, so every display, control and port goes.
#pragma once

#include "media_play.h"
#include "mediaplay/decode/decoded_picture.h"
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

namespace viewtest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kYuy2 = 0x32595559; // 'YUY2'

// A video picture record over a copy of bytes, with both times.
_decoded_picture *MakePicture(int width, int height, uint32_t fourcc, const Bytes &bytes, uint64_t reportedTime = 0,
                              uint64_t scheduleTime = 0);
// 'YUY2' bytes of one colour, and of random values (seeded).
Bytes FlatYuy2(int width, int height, uint8_t y, uint8_t u, uint8_t v);
Bytes RandomYuy2(int width, int height, unsigned seed);

// What the window shows now, as 32-bit colour.
QImage Shown(HWND hwnd);

class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A visible window of the size (destroyed at the end).
    HWND Window(int width, int height);
    // A registered port.
    int NewPort();
    // Hands the port's display a picture as a play control does; the
    // fixture's reference is given back.
    bool Give(int nPort, _decoded_picture *picture);

    wintest::TestWindow m_tw;
    std::vector<HWND> m_windows;
    kivotest::TempDir m_dir;
};

} // namespace viewtest
