// Calls every export of plug.dll in the host's register convention, under Wine:
// identity answers, the dialog exports, each lookup with OLE string inputs and
// outputs (outputs already holding a string, inputs null), and after every call
// the stack bytes removed, the preserved registers and the Boolean in AL.
// Prints one line per failed check and a summary; the exit code is the number of
// failures (capped at 100).
#include <windows.h>
// oleauto.h needs windows.h first.
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "standin/host/register_call_win.h"

namespace {

using standin::win32::RegisterCall;

int g_checks = 0;
int g_failures = 0;

void Check(bool ok, const std::string& what) {
    ++g_checks;
    if (!ok) {
        ++g_failures;
        std::printf("FAIL %s\n", what.c_str());
    }
}

std::string Narrow(const wchar_t* w) {
    if (!w) return "(null)";
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

uint32_t U(const void* p) { return reinterpret_cast<uint32_t>(p); }

HMODULE g_plug = nullptr;

// Calls an export and checks the convention; returns EAX.
uint32_t Call(const char* name, const std::vector<uint32_t>& args) {
    FARPROC fn = GetProcAddress(g_plug, name);
    Check(fn != nullptr, std::string(name) + ": exported");
    if (!fn) return 0;
    auto r = RegisterCall(reinterpret_cast<const void*>(fn), args);
    Check(r.problem.empty(), std::string(name) + ": " + r.problem);
    return r.eax;
}

// A Boolean result: AL holds 0 or 1.
bool CallBool(const char* name, const std::vector<uint32_t>& args) {
    uint32_t eax = Call(name, args);
    uint8_t al = eax & 0xFF;
    Check(al == 0 || al == 1,
          std::string(name) + ": Boolean in AL is 0 or 1, got " + std::to_string(al));
    return al == 1;
}

// An output variable that already holds a string: the export must free it and
// store a new string (null for the empty text).
struct OutVar {
    BSTR value;
    BSTR old;
    OutVar() : value(SysAllocString(L"stale value")), old(value) {}
    ~OutVar() { SysFreeString(value); }
    uint32_t Addr() { return U(&value); }
    void ExpectReplaced(const std::string& what) {
        Check(value != old, what + ": output replaced, not kept");
        if (value) Check(SysStringLen(value) == wcslen(value), what + ": output is a whole BSTR");
    }
};

struct Strings {
    std::vector<BSTR> all;
    uint32_t operator()(const wchar_t* s) {
        all.push_back(SysAllocString(s));
        return U(all.back());
    }
    ~Strings() {
        for (BSTR s : all) SysFreeString(s);
    }
};

// Functions that keep or break the convention, to check the checker itself.
extern "C" uint32_t probe_seen[5];
uint32_t probe_seen[5];
asm(R"(
    .text
_probe_good:                    # five arguments: three in registers, two on the stack
    mov %eax, _probe_seen
    mov %edx, _probe_seen+4
    mov %ecx, _probe_seen+8
    mov 8(%esp), %eax           # argument 4 was pushed first
    mov %eax, _probe_seen+12
    mov 4(%esp), %eax           # argument 5 lies next to the return address
    mov %eax, _probe_seen+16
    mov $0x101, %eax            # AL = 1 with garbage above it
    ret $8
_probe_pops_too_few:
    ret $4
_probe_clobbers:
    xor %esi, %esi
    mov $7, %ebp
    ret $8
)");
extern "C" void probe_good();
extern "C" void probe_pops_too_few();
extern "C" void probe_clobbers();

void Thunk() {
    auto r = RegisterCall(reinterpret_cast<const void*>(&probe_good), {11, 22, 33, 44, 55});
    Check(r.problem.empty(), "thunk: a conforming callee passes: " + r.problem);
    Check(probe_seen[0] == 11 && probe_seen[1] == 22 && probe_seen[2] == 33,
          "thunk: arguments 1 to 3 in EAX, EDX, ECX");
    Check(probe_seen[3] == 44 && probe_seen[4] == 55,
          "thunk: stack arguments pushed left to right");
    Check((r.eax & 0xFF) == 1, "thunk: result in AL");
    r = RegisterCall(reinterpret_cast<const void*>(&probe_pops_too_few), {1, 2, 3, 4, 5});
    Check(r.stack_left == 4,
          "thunk: 4 bytes left on the stack are seen, got " + std::to_string(r.stack_left));
    r = RegisterCall(reinterpret_cast<const void*>(&probe_clobbers), {1, 2, 3, 4, 5});
    Check(!r.registers_kept && r.problem.find("ESI") != std::string::npos &&
              r.problem.find("EBP") != std::string::npos,
          "thunk: changed ESI and EBP are seen: " + r.problem);
}

void Identity() {
    for (int round = 0; round < 2; ++round) {
        auto type = reinterpret_cast<const wchar_t*>(Call("PluginType", {}));
        Check(type && Narrow(type) == "importlibdb",
              "PluginType answers importlibdb, got " + Narrow(type));
        auto name = reinterpret_cast<const wchar_t*>(Call("PluginName", {}));
        Check(name && Narrow(name) == "Flibusta",
              "PluginName answers Flibusta, got " + Narrow(name));
        Check(CallBool("PluginOnline", {}), "PluginOnline answers true");
    }
}

// Closes every visible top-level window of this process, as the close box would,
// so that each dialog export ends without OK.
BOOL CALLBACK CloseIfOurs(HWND w, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(w)) PostMessageW(w, WM_CLOSE, 0, 0);
    return TRUE;
}

DWORD WINAPI CloseDialogs(void* stop) {
    while (!*static_cast<volatile LONG*>(stop)) {
        EnumWindows(CloseIfOurs, 0);
        Sleep(200);
    }
    return 0;
}

void Dialogs(const std::wstring& ini) {
    Strings s;
    volatile LONG stop = 0;
    HANDLE closer = CreateThread(nullptr, 0, CloseDialogs, const_cast<LONG*>(&stop), 0, nullptr);
    // No host window: each dialog closes by its close box (or fails to start for
    // want of a database server), and the export answers false.
    uint32_t app = 0, wnd = 0;
    Check(!CallBool("PluginSetup", {app, wnd, s(L"flibusta"), s(ini.c_str())}),
          "PluginSetup closed without OK answers false");
    for (uint32_t auto_run : {0u, 0xFFFFFF00u})
        Check(!CallBool("PluginImportBase",
                        {app, wnd, s(L"flibusta"), s(ini.c_str()), s(L"unused"), auto_run}),
              "PluginImportBase closed without OK answers false");
    for (const char* name : {"PluginActual", "PluginBackUpData", "PluginRestoreData"})
        Check(!CallBool(name, {app, wnd, s(L"flibusta"), s(ini.c_str()), s(L"unused")}),
              std::string(name) + " closed without OK answers false");
    stop = 1;
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
}

void Lookups(const std::wstring& ini, const std::wstring& extract, bool null_inputs) {
    Strings s;
    auto in = [&](const wchar_t* text) { return null_inputs ? 0u : s(text); };
    const std::string tag = null_inputs ? " (null inputs)" : "";
    uint32_t id = in(L"123456"), md5 = in(L"0123456789abcdef0123456789abcdef");
    uint32_t file = in(L"Some_Book"), ext = in(L"fb2"), ini_s = in(ini.c_str());
    uint32_t extract_s = in(extract.c_str());
    {
        OutVar arc, fbd, book;
        Call("FindFromLocalFile", {id, md5, file, ini_s, arc.Addr(), fbd.Addr(), book.Addr()});
        arc.ExpectReplaced("FindFromLocalFile ArcName" + tag);
        fbd.ExpectReplaced("FindFromLocalFile FbdName" + tag);
        book.ExpectReplaced("FindFromLocalFile BookName" + tag);
    }
    {
        OutVar out;
        Call("FindAndExtractFromLocalFile", {id, md5, file, ini_s, extract_s, out.Addr()});
        out.ExpectReplaced("FindAndExtractFromLocalFile OutName" + tag);
    }
    {
        OutVar arc, fbd, book;
        Call("FindFromArc",
             {id, file, ext, ini_s, 0xDEAD0005, 0xDEAD0006, arc.Addr(), fbd.Addr(), book.Addr()});
        arc.ExpectReplaced("FindFromArc ArcName" + tag);
        fbd.ExpectReplaced("FindFromArc FbdName" + tag);
        Check(fbd.value == nullptr, "FindFromArc FbdName is empty" + tag);
        book.ExpectReplaced("FindFromArc BookName" + tag);
    }
    {
        OutVar out;
        Call("FindAndExtractFromArc",
             {id, extract_s, file, ext, in(L"unused"), ini_s, 0xDEAD0007, 0xDEAD0008, out.Addr()});
        out.ExpectReplaced("FindAndExtractFromArc OutName" + tag);
    }
    {
        OutVar err, url;
        Call("GetBookUrl", {id, ini_s, err.Addr(), url.Addr()});
        err.ExpectReplaced("GetBookUrl ErrMsg" + tag);
        url.ExpectReplaced("GetBookUrl Url" + tag);
    }
    {
        OutVar url;
        Call("GetBookPageUrl", {id, ini_s, url.Addr()});
        url.ExpectReplaced("GetBookPageUrl Url" + tag);
    }
    Call("BreakGetBookUrl", {});
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // plug.dll lies beside this program unless a path is given.
    std::wstring dll = argc > 1 ? argv[1] : L"plug.dll";
    g_plug = LoadLibraryW(dll.c_str());
    if (!g_plug) {
        std::printf("FAIL cannot load %s (error %lu)\n", Narrow(dll.c_str()).c_str(),
                    GetLastError());
        return 100;
    }
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    std::wstring folder = std::wstring(tmp) + L"plug-wine-test\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring ini = folder + L"library.ini";
    HANDLE h = CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const char text[] = "[Options]\r\n";
    DWORD written = 0;
    WriteFile(h, text, sizeof text - 1, &written, nullptr);
    CloseHandle(h);

    Thunk();
    Identity();
    Dialogs(ini);
    Lookups(ini, folder, false);
    Lookups(ini, folder, true);
    Check(HeapValidate(GetProcessHeap(), 0, nullptr) != 0, "process heap intact");
    Check(FreeLibrary(g_plug) != 0, "plug.dll unloads");

    std::printf("wine exports: %d checks, %d failed\n", g_checks, g_failures);
    return g_failures > 100 ? 100 : g_failures;
}
