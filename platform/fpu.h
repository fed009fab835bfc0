#pragma once
// The floating-point state of the calling thread, kept across a call from a
// host that runs with its own: the x87 control word and SSE's MXCSR. Programs
// built by the host's compiler unmask the invalid-operation, division-by-zero
// and overflow exceptions (x87 control word $1332, MXCSR $1900); this code
// and the libraries it calls assume the C defaults, where every exception is
// masked and gives NaN or infinity instead.
//
//     { platform::FloatingPointDefaults fp;   // the defaults from here on
//       ...work...
//     }                                       // the caller's state again
//
// The x87 environment (its control and status words) and MXCSR are saved on
// entry and loaded back on exit, so flags raised by the work never reach the
// caller. A no-op on processors other than x86.
#include <cstdint>

namespace platform {

class FloatingPointDefaults {
  public:
    FloatingPointDefaults() noexcept;
    ~FloatingPointDefaults() noexcept;
    FloatingPointDefaults(const FloatingPointDefaults&) = delete;
    FloatingPointDefaults& operator=(const FloatingPointDefaults&) = delete;

    // The C defaults: every exception masked, round to nearest; the x87 at
    // 64-bit precision.
    static constexpr uint16_t kControlWord = 0x037F;
    static constexpr uint32_t kMxcsr = 0x1F80;

    // The calling thread's current values.
    static uint16_t ControlWord() noexcept;
    static uint32_t Mxcsr() noexcept;
    // Sets them (for tests that play the host).
    static void Set(uint16_t control_word, uint32_t mxcsr) noexcept;

  private:
    // The x87 environment as FNSTENV stores it (28 bytes in 32-bit mode).
    alignas(4) unsigned char x87_[28];
    uint32_t mxcsr_ = kMxcsr;
};

}  // namespace platform
