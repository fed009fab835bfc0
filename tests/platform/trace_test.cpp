/*
 * Follows an exception from the guard around an exported function to the places where its text
 * ends up. The guard swallows the exception and records the function's name and the message as the
 * last error. It also prints them to stderr when PLUG_DEBUG asks for that. The last error is
 * shared state, so it is cleared first and the later checks build on the earlier ones.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "plug/exports/boundary.h"

namespace {

struct DebugEnv {
    // A null value means that the variable is absent, which differs from being set to the empty
    // text.
    explicit DebugEnv(const char* value) {
        if (value)
            setenv("PLUG_DEBUG", value, 1);
        else
            unsetenv("PLUG_DEBUG");
    }
    ~DebugEnv() { unsetenv("PLUG_DEBUG"); }
};

TEST(Trace, AnErrorCaughtAtAnExportLeavesItsText) {
    platform::ClearLastError();
    {
        DebugEnv quiet(nullptr);
        testing::internal::CaptureStderr();
        plug::exports::boundary::Guard("PluginSetup",
                                       [] { throw std::runtime_error("Cannot open \"x.ini\""); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // nothing shown without PLUG_DEBUG
    }
    EXPECT_EQ(platform::LastError(), "PluginSetup: Cannot open \"x.ini\"");

    DebugEnv loud("stderr");
    testing::internal::CaptureStderr();
    // An int carries no message, so a fixed text stands in for it. The printed line has a "plug: "
    // prefix and a line end that the stored error lacks.
    plug::exports::boundary::Guard("GetBookUrl", [] { throw 42; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plug: GetBookUrl: unknown error\n");
    EXPECT_EQ(platform::LastError(), "GetBookUrl: unknown error");

    bool ran = false;
    plug::exports::boundary::Guard("PluginName", [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(platform::LastError(), "GetBookUrl: unknown error");  // a success leaves it
}

}  // namespace
