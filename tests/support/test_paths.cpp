// The paths of tests/support/test_paths.h, given by the build
// (cmake/Kivo.cmake) on this file's compile line only.
#include "support/test_paths.h"

namespace kivotest {

const std::string &SourceDir()
{
    static const std::string dir = KIVO_PATH_SOURCE;
    return dir;
}

const std::string &BinaryDir()
{
    static const std::string dir = KIVO_PATH_BINARY;
    return dir;
}

const std::string &FixtureCache()
{
    static const std::string dir = KIVO_PATH_FIXTURES;
    return dir;
}

} // namespace kivotest
