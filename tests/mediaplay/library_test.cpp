/*
 * Checks that the library links and that LibraryPresent answers 1.
 */
#include <gtest/gtest.h>

namespace mediaplay {
int LibraryPresent();
}

TEST(MediaPlay, LibraryLinks)
{
    EXPECT_EQ(mediaplay::LibraryPresent(), 1);
}
