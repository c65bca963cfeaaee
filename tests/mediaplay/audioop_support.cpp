/*
 * Runs a script under python3 in a temporary directory, passing the inputs as files named on the
 * command line, and turns each line of hex it prints back into bytes.
 */
#include "audioop_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace audiotest {

namespace {

Bytes FromHex(const std::string &hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(BYTE(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

std::vector<Bytes> Audioop(const std::string &script, const std::vector<Bytes> &inputs)
{
    kivotest::TempDir dir;
    std::string paths;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string path = dir.File("in" + std::to_string(i));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Python opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(inputs[i].data()),
                                                    std::streamsize(inputs[i].size()));
        paths += " " + path;
    }
    std::string file = dir.File("run.py");
    std::ofstream(file) << "import audioop, struct, sys\n"
                        << "IN = [open(p, 'rb').read() for p in sys.argv[1:]]\n"
                        << "def out(b): print(bytes(b).hex())\n"
                        << script << "\n";
    int status = -1;
    std::string text = kivotest::RunCommand("python3 -W ignore " + file + paths, &status);
    // A failed script is recorded but does not stop the caller, so check the number of results
    // before indexing them.
    EXPECT_EQ(status, 0) << script;
    std::vector<Bytes> results;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        results.push_back(FromHex(line));
    return results;
}

} // namespace audiotest
