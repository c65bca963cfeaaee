// Where the tests find this checkout, this build tree and the generated
// data every tree shares. The absolute paths are compiled into
// tests/support/test_paths.cpp alone, once per tree: no other test
// object holds a path of the clone, so a clone in another folder finds
// them in the compiler cache. The names read as the paths they give.
#pragma once

#include <string>

namespace kivotest {

const std::string &SourceDir();
const std::string &BinaryDir();
const std::string &FixtureCache();

} // namespace kivotest

#define KIVO_SOURCE_DIR (::kivotest::SourceDir())
#define KIVO_BINARY_DIR (::kivotest::BinaryDir())
#define KIVO_FIXTURE_CACHE (::kivotest::FixtureCache())
// A test folder's own files (KIVO_TEST_AREA: the folder in the checkout).
#define KIVO_TEST_DATA (::kivotest::SourceDir() + "/" KIVO_TEST_AREA)
// A program or library this tree built: they all go to its bin/.
#define KIVO_BUILT(name) (::kivotest::BinaryDir() + "/bin/" name)
