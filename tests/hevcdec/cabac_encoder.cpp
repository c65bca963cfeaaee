/*
 * Gets reference CABAC data by feeding a bin program to an external Python script through a
 * temporary file, and works out initial context states from the standard's formula.
 */
#include "cabac_encoder.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace hevctest {

Bytes EncodeBins(const std::string &program)
{
    char path[] = "/tmp/hevc_cabac_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, program.data(), program.size()), ssize_t(program.size()));
    close(fd);
    int status = 0;
    const std::string hex = kivotest::RunCommand(
        std::string("python3 ") + KIVO_SOURCE_DIR + "/tools/hevc_cabac.py < " + path, &status);
    unlink(path);
    EXPECT_EQ(status, 0) << "tools/hevc_cabac.py failed";
    Bytes out;
    // The script's answer is read as pairs of hex digits up to the first newline.
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

int StandardInitState(int initValue, int qp)
{
    qp = std::clamp(qp, 0, 51);
    const int m = (initValue >> 4) * 5 - 45, n = ((initValue & 15) << 3) - 16;
    // For initValue 154, m is 0 and n is 64, so at any QP pre is 64 and the state is 1.
    const int pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
    const int mps = pre <= 63 ? 0 : 1;
    const int p = mps ? pre - 64 : 63 - pre;
    return 2 * p + mps;
}

} // namespace hevctest
