// The floating-point state kept across a call from a host with its own: the
// work runs with every exception masked, the caller gets its control word and
// MXCSR back, and flags the work raised do not reach it.
#include "platform/fpu.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using platform::FloatingPointDefaults;

#if defined(__i386__) || defined(__x86_64__)

// The host compiler's state: invalid operation, division by zero and overflow
// unmasked, 53-bit x87 precision.
constexpr uint16_t kHostControlWord = 0x1332;
constexpr uint32_t kHostMxcsr = 0x1900;

TEST(FloatingPoint, TheWorkRunsMaskedAndTheCallerGetsItsStateBack) {
    FloatingPointDefaults::Set(kHostControlWord, kHostMxcsr);
    double inf = 0, nan = 0, big = 0;
    uint16_t inner_cw = 0;
    uint32_t inner_mxcsr = 0;
    {
        FloatingPointDefaults fp;
        inner_cw = FloatingPointDefaults::ControlWord();
        inner_mxcsr = FloatingPointDefaults::Mxcsr();
        // Unmasked, each of these would raise SIGFPE here.
        volatile double zero = 0.0, huge = 1e308;
        inf = 1.0 / zero;
        nan = zero / zero;
        big = huge * huge;
        volatile long double x87 = static_cast<long double>(zero);
        x87 = 1.0L / x87;
        EXPECT_TRUE(std::isinf(static_cast<double>(x87)));
    }
    const uint16_t after_cw = FloatingPointDefaults::ControlWord();
    const uint32_t after_mxcsr = FloatingPointDefaults::Mxcsr();
    FloatingPointDefaults::Set(FloatingPointDefaults::kControlWord, FloatingPointDefaults::kMxcsr);

    EXPECT_EQ(inner_cw, FloatingPointDefaults::kControlWord);
    EXPECT_EQ(inner_mxcsr, FloatingPointDefaults::kMxcsr);
    EXPECT_TRUE(std::isinf(inf));
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_TRUE(std::isinf(big));
    // Its own values, without the flags the work raised (bit 6 of the control
    // word is reserved: it reads as 1 whatever was loaded).
    EXPECT_EQ(after_cw, kHostControlWord | 0x40);
    EXPECT_EQ(after_mxcsr, kHostMxcsr);
}

#endif

}  // namespace
