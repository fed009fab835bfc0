#include <windows.h>
// <oleauto.h> needs the types of <windows.h>: it stays below it.
#include <oleauto.h>

#include "platform/bstr.h"

namespace platform {

Bstr BstrAlloc(std::u16string_view text) {
    return reinterpret_cast<Bstr>(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                                    static_cast<UINT>(text.size())));
}
void BstrFree(Bstr s) { SysFreeString(reinterpret_cast<BSTR>(s)); }
uint32_t BstrLen(const char16_t* s) {
    return SysStringLen(reinterpret_cast<BSTR>(const_cast<char16_t*>(s)));
}

}  // namespace platform
