/*
 * One check: IsNullGuid must answer true for GUID_NULL itself.
 */
#include "common/guid_text.h"

#include <gtest/gtest.h>

TEST(Smoke, GuidNullIsNull)
{
    EXPECT_TRUE(IsNullGuid(GUID_NULL));
}
