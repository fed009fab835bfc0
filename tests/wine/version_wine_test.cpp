// version_wine_test FILE...: each file's version resource as Windows reads it
// (GetFileVersionInfoW, VerQueryValueW), one line a value:
//   FILE: fixed FILEVERSION a.b.c.d PRODUCTVERSION a.b.c.d
//   FILE: <name>=<value>   for each string of its first translation
// (tests/wine/run-release checks them). The exit code is 1 when a file has no
// version resource or a string is missing.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/text.h"

namespace {

// Looked up and printed in this order for every file. A name added here becomes required: a file
// without it makes the run fail.
const wchar_t* const kStrings[] = {L"FileDescription", L"FileVersion",    L"ProductName",
                                   L"ProductVersion",  L"LegalCopyright", L"OriginalFilename",
                                   L"InternalName",    L"CompanyName"};

std::string Utf8(const std::wstring& w) { return platform::WideToUtf8(w); }

// Returns false at once when a block that later steps need is absent, but a missing string only
// marks the result, so the remaining strings are still printed.
bool PrintVersion(const wchar_t* file) {
    const std::string name = Utf8(file);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0) {
        std::printf("%s: no version resource (error %lu)\n", name.c_str(), GetLastError());
        return false;
    }
    // Holds the whole resource. VerQueryValueW hands back pointers into this buffer, so it must
    // stay alive and unresized while `value` and `text` are in use.
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(file, 0, size, data.data())) {
        std::printf("%s: GetFileVersionInfoW failed (error %lu)\n", name.c_str(), GetLastError());
        return false;
    }
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        std::printf("%s: no fixed file information\n", name.c_str());
        return false;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each DWORD packs two version numbers, the high word first: 0x00020005 gives 2 with shift 16
    // and 5 with shift 0.
    const auto part = [](DWORD word, int shift) { return (word >> shift) & 0xFFFFu; };
    std::printf("%s: fixed FILEVERSION %lu.%lu.%lu.%lu PRODUCTVERSION %lu.%lu.%lu.%lu\n",
                name.c_str(), part(fixed->dwFileVersionMS, 16), part(fixed->dwFileVersionMS, 0),
                part(fixed->dwFileVersionLS, 16), part(fixed->dwFileVersionLS, 0),
                part(fixed->dwProductVersionMS, 16), part(fixed->dwProductVersionMS, 0),
                part(fixed->dwProductVersionLS, 16), part(fixed->dwProductVersionLS, 0));

    // Matches one entry of the Translation array, language word first. Only the first entry is
    // read, hence the check for at least one whole entry.
    struct Translation {
        WORD language;
        WORD code_page;
    };
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
        length < sizeof(Translation)) {
        std::printf("%s: no translation\n", name.c_str());
        return false;
    }
    const auto* t = static_cast<const Translation*>(value);
    wchar_t block[64];
    // The string table is named by eight hex digits, zero-padded: language 0x0409 and code page
    // 0x04B0 give \StringFileInfo\040904b0\, 25 characters, well within the 64.
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", t->language, t->code_page);
    bool ok = true;
    for (const wchar_t* key : kStrings) {
        const std::wstring path = std::wstring(block) + key;
        wchar_t* text = nullptr;
        // A string found with zero length counts as missing too.
        if (VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) &&
            length > 0) {
            std::printf("%s: %s=%s\n", name.c_str(), Utf8(key).c_str(), Utf8(text).c_str());
        } else {
            std::printf("%s: %s missing\n", name.c_str(), Utf8(key).c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    bool ok = argc > 1;
    // PrintVersion stands left of && so that it runs for each file, even after an earlier one
    // failed.
    for (int i = 1; i < argc; ++i) ok = PrintVersion(argv[i]) && ok;
    return ok ? 0 : 1;
}
