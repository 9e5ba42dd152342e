// The main function of a test suite: runs the one test class named by the first
// argument with the remaining arguments, as that class's own program would.

#include "SuiteEntry.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tavrix::test {

namespace {

std::map<std::string, SuiteTestRun> &suiteTests()
{
    static std::map<std::string, SuiteTestRun> tests;
    return tests;
}

} // namespace

bool registerSuiteTest(const char *sourceFile, SuiteTestRun run)
{
    std::string name(sourceFile);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    suiteTests().emplace(std::move(name), std::move(run));
    return true;
}

} // namespace tavrix::test

int main(int argc, char *argv[])
{
    const auto &tests = tavrix::test::suiteTests();
    if (argc < 2 || !tests.count(argv[1])) {
        std::fprintf(stderr, "usage: %s TEST [test arguments]\ntests:", argc > 0 ? argv[0] : "suite");
        for (const auto &entry : tests)
            std::fprintf(stderr, " %s", entry.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The test sees its program name and its own arguments, not the suite's selector.
    std::vector<char *> args;
    args.push_back(argv[0]);
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    int count = argc - 1;
    return tests.at(argv[1])(count, args.data());
}
