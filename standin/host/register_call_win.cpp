#include "standin/host/register_call_win.h"

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <stdexcept>

namespace standin::win32 {
namespace {

// What the assembler part reads and writes; offsets are fixed below.
struct CallFrame {
    uint32_t fn;                  // 0
    uint32_t count;               // 4
    uint32_t args[16];            // 8
    uint32_t canary[4];           // 72: values put in EBX(fn), ESI, EDI, EBP
    uint32_t esp_expected;        // 88
    uint32_t esp_after;           // 92
    uint32_t eax;                 // 96
    uint32_t ebx, esi, edi, ebp;  // 100..112
};
static_assert(offsetof(CallFrame, canary) == 72 && offsetof(CallFrame, esp_expected) == 88 &&
              offsetof(CallFrame, eax) == 96 && offsetof(CallFrame, ebp) == 112);

}  // namespace
}  // namespace standin::win32

// The thread's CallFrame lives in a TLS slot; the assembler reads it straight
// from the thread block (TlsSlots at fs:0xE10), since after the call it can
// trust no register but EAX's value and ESP only as far as it checks it.
extern "C" {
DWORD plug_register_call_tls = TLS_OUT_OF_INDEXES;
}
extern "C" void plug_register_call_asm(standin::win32::CallFrame* frame);

asm(R"(
    .text
    .globl _plug_register_call_asm
_plug_register_call_asm:
    push %ebp
    push %ebx
    push %esi
    push %edi
    mov 20(%esp), %eax
    sub $128, %esp              # room, so a callee that pops too much hits no saved register
    mov %esp, 88(%eax)          # where ESP must be after the call
    mov 4(%eax), %ecx           # count
    mov $3, %edx
1:  cmp %ecx, %edx
    jae 2f
    pushl 8(%eax,%edx,4)        # arguments 4.. pushed left to right
    inc %edx
    jmp 1b
2:  mov 0(%eax), %ebx           # EBX holds the target: it must survive
    mov 76(%eax), %esi
    mov 80(%eax), %edi
    mov 84(%eax), %ebp
    mov 12(%eax), %edx
    mov 16(%eax), %ecx
    mov 8(%eax), %eax
    call *%ebx
    push %ecx                   # scratch; ESP after the call is 4 above
    mov _plug_register_call_tls, %ecx
    mov %fs:0xE10(,%ecx,4), %ecx
    mov %eax, 96(%ecx)
    mov %ebx, 100(%ecx)
    mov %esi, 104(%ecx)
    mov %edi, 108(%ecx)
    mov %ebp, 112(%ecx)
    lea 4(%esp), %eax
    mov %eax, 92(%ecx)
    mov 88(%ecx), %esp
    add $128, %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
)");

namespace standin::win32 {

RegisterCallResult RegisterCall(const void* fn, const std::vector<uint32_t>& args) {
    static std::once_flag once;
    std::call_once(once, [] { plug_register_call_tls = TlsAlloc(); });
    if (plug_register_call_tls == TLS_OUT_OF_INDEXES || plug_register_call_tls >= 64)
        throw std::runtime_error("no TLS slot for the register call");
    if (args.size() > 16) throw std::invalid_argument("too many arguments");

    CallFrame f{};
    f.fn = reinterpret_cast<uint32_t>(fn);
    f.count = static_cast<uint32_t>(args.size());
    for (size_t i = 0; i < args.size(); ++i) f.args[i] = args[i];
    f.canary[0] = f.fn;
    f.canary[1] = 0x51E51E51;
    f.canary[2] = 0xED1ED1ED;
    f.canary[3] = 0xEB9EB9EB;
    // A callee may call back into code that makes another register call on
    // this thread (a window message dispatched inside a lookup, say): the
    // outer call's frame is put back when the inner one ends.
    void* const outer = TlsGetValue(plug_register_call_tls);
    TlsSetValue(plug_register_call_tls, &f);
    plug_register_call_asm(&f);
    TlsSetValue(plug_register_call_tls, outer);

    RegisterCallResult r;
    r.eax = f.eax;
    r.stack_left = static_cast<int32_t>(f.esp_expected - f.esp_after);
    const uint32_t got[4] = {f.ebx, f.esi, f.edi, f.ebp};
    static const char* const names[4] = {"EBX", "ESI", "EDI", "EBP"};
    for (int i = 0; i < 4; ++i) {
        if (got[i] != f.canary[i]) {
            r.registers_kept = false;
            r.problem += std::string(names[i]) + " changed; ";
        }
    }
    if (r.stack_left != 0) r.problem += "ESP off by " + std::to_string(r.stack_left) + " bytes; ";
    return r;
}

}  // namespace standin::win32
