#include "platform/fpu.h"

namespace platform {

#if defined(__i386__) || defined(__x86_64__)

FloatingPointDefaults::FloatingPointDefaults() noexcept {
    // FNSTENV masks every x87 exception as it stores the environment; the
    // defaults are loaded next in any case.
    asm volatile("fnstenv %0" : "=m"(x87_));
    asm volatile("stmxcsr %0" : "=m"(mxcsr_));
    Set(kControlWord, kMxcsr);
}

FloatingPointDefaults::~FloatingPointDefaults() noexcept {
    // The caller's status flags come back with its control word: nothing the
    // work raised is left pending for the caller's next instruction.
    asm volatile("fldenv %0" : : "m"(x87_));
    asm volatile("ldmxcsr %0" : : "m"(mxcsr_));
}

uint16_t FloatingPointDefaults::ControlWord() noexcept {
    uint16_t cw = 0;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

uint32_t FloatingPointDefaults::Mxcsr() noexcept {
    uint32_t v = 0;
    asm volatile("stmxcsr %0" : "=m"(v));
    return v;
}

void FloatingPointDefaults::Set(uint16_t control_word, uint32_t mxcsr) noexcept {
    asm volatile("fnclex");
    asm volatile("fldcw %0" : : "m"(control_word));
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

#else

FloatingPointDefaults::FloatingPointDefaults() noexcept { (void)x87_; }
FloatingPointDefaults::~FloatingPointDefaults() noexcept = default;
uint16_t FloatingPointDefaults::ControlWord() noexcept { return kControlWord; }
uint32_t FloatingPointDefaults::Mxcsr() noexcept { return kMxcsr; }
void FloatingPointDefaults::Set(uint16_t, uint32_t) noexcept {}

#endif

}  // namespace platform
