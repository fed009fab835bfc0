#pragma once
// OLE strings (BSTR) at the exported interface: UTF-16 text preceded by its byte
// length (4 bytes) and followed by a zero character. A null pointer is the empty
// string. On Windows they come from oleaut32; on Linux libplug.so exports a
// stand-in allocator with the same names and layout (SysAllocString, ...), so a
// host there can make and free the strings that cross the interface.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using Bstr = char16_t*;

Bstr BstrAlloc(std::u16string_view text);
void BstrFree(Bstr s);
uint32_t BstrLen(const char16_t* s);  // characters; 0 for null

// An input string passed by value: the text of it, copied.
std::u16string BstrView(const char16_t* s);
std::string BstrToUtf8(const char16_t* s);

// An output variable: frees what it holds and stores a newly allocated string
// (null for the empty text, as the host's own empty strings are).
void BstrAssign(Bstr* var, std::u16string_view text);
void BstrAssignUtf8(Bstr* var, std::string_view utf8);

}  // namespace platform

#ifndef _WIN32
extern "C" {
// The Linux stand-in of the system's OLE string allocator (exported by libplug.so).
char16_t* SysAllocStringLen(const char16_t* text, uint32_t length);
char16_t* SysAllocString(const char16_t* text);
void SysFreeString(char16_t* s);
uint32_t SysStringLen(const char16_t* s);
uint32_t SysStringByteLen(const char16_t* s);
}
#endif
