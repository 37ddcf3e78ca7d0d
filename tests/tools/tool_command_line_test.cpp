// The shared command-line helper on its own: the number check behind the tools' numeric
// options, and the exit status and message of a tool whose body throws.
#include "tools/command_line/tool_command_line.h"

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace {

TEST(WholeNumber, AcceptsOnlyWholeDecimalNumbersInRange)
{
    struct Case {
        const char* text;
        bool good;
    };
    // The range runs from -5 to the largest 32-bit unsigned value, so the negative and the upper
    // bounds are both probed.
    const CLI::Validator check = wholeNumber(-5, 4294967295LL, "out of range");
    // Rows checked: "007" is read as decimal 7, "0x10" stops at the x because base is 10,
    // "99999999999999999999" overflows long long, " 1" passes because leading space is skipped,
    // and "1 " fails on its trailing space.
    for (Case c : {Case{"0", true},
                   {"-5", true},
                   {"4294967295", true},
                   {"007", true},
                   {"-6", false},
                   {"4294967296", false},
                   {"99999999999999999999", false},
                   {"", false},
                   {"12x", false},
                   {"1.5", false},
                   {"0x10", false},
                   {" 1", true},
                   {"1 ", false}}) {
        std::string text = c.text;
        // An accepted text gives the empty string; a refused one gives the message passed to
        // wholeNumber.
        EXPECT_EQ(check(text), c.good ? "" : "out of range") << '"' << c.text << '"';
    }
}

int throwsRuntimeError(int, char**) { throw std::runtime_error("disk on fire"); }
int throwsBadAlloc(int, char**) { throw std::bad_alloc(); }
// Throws an int, which is not a std::exception, to reach the catch-all handler.
int throwsSomethingElse(int, char**) { throw 42; }
int returnsThree(int, char**) { return 3; }

TEST(RunTool, ReportsWhatTheBodyThrowsAndFails)
{
    struct Case {
        int (*body)(int, char**);
        int status;
        const char* message;
    };
    const Case cases[] = {
        {throwsRuntimeError, 1, "glimmer-test: disk on fire\n"},
        {throwsBadAlloc, 1, "glimmer-test: std::bad_alloc\n"},
        {throwsSomethingElse, 1, "glimmer-test: failed\n"},
        {returnsThree, 3, ""},
    };
    char name[] = "glimmer-test";
    char* argv[] = {name, nullptr};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // A body that returns normally keeps its status (3 here) and writes nothing to standard
        // error.
        EXPECT_EQ(runTool("glimmer-test", c.body, 1, argv), c.status) << c.message;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

} // namespace
