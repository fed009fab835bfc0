#pragma once
// Calls a function of a 32-bit DLL in the host's register convention and checks
// that it kept the convention: arguments 1 to 3 go in EAX, EDX and ECX, the rest
// are pushed left to right; on return ESP must be back where it was before the
// pushes (the callee removed exactly its stack arguments) and EBX, ESI, EDI and
// EBP must hold what they held before the call.
#include <cstdint>
#include <string>
#include <vector>

namespace standin::win32 {

struct RegisterCallResult {
    uint32_t eax = 0;
    // Bytes the callee left on the stack (positive) or took too many (negative).
    int32_t stack_left = 0;
    bool registers_kept = true;  // EBX, ESI, EDI and EBP unchanged
    std::string problem;         // empty when the convention was kept
};

// Calls fn with args (32-bit values, source order). Thread-safe.
RegisterCallResult RegisterCall(const void* fn, const std::vector<uint32_t>& args);

}  // namespace standin::win32
