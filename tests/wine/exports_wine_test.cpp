// Calls every export of plug.dll in the host's register convention, under Wine:
// identity answers, the dialog exports, each lookup with OLE string inputs and
// outputs (outputs already holding a string, inputs null), and after every call
// the stack bytes removed, the preserved registers and the Boolean in AL.
// The download address exports run against the stand-in web site (plugsite)
// that tests/wine/run-exports starts (see BookAddresses).
// Prints one line per failed check and a summary; the exit code is the number of
// failures (capped at 100).
// winsock2.h first: windows.h would bring the old winsock.h.
#include <winsock2.h>
// Then windows.h.
#include <windows.h>
// oleauto.h needs windows.h first.
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fpu.h"
#include "platform/text.h"
#include "plug/exports/export_list.h"
#include "plug/misc/password.h"
#include "standin/host/register_call_win.h"

namespace {

namespace entry = plug::exports::abi::entry;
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

// Calls the export of this name and checks the convention; returns EAX.
// The host compiler's floating-point state (invalid operation, division by
// zero and overflow unmasked), set for the whole test: every export must work
// under it and give it back.
constexpr uint16_t kHostControlWord = 0x1332;
constexpr uint32_t kHostMxcsr = 0x1900;
using platform::FloatingPointDefaults;

void CheckHostFloatingPoint(const std::string& when) {
    // (Bit 6 of the control word is reserved and reads as 1.)
    const uint16_t cw = FloatingPointDefaults::ControlWord();
    const uint32_t mxcsr = FloatingPointDefaults::Mxcsr();
    Check((cw | 0x40) == (kHostControlWord | 0x40) && mxcsr == kHostMxcsr,
          when + " with the host's floating-point state (control word " + std::to_string(cw) +
              ", MXCSR " + std::to_string(mxcsr) + ")");
}

// The plug-in's guard under the host's state: a division by zero inside it
// gives infinity and raises nothing, and the state is the host's afterwards.
void FloatingPointGuard() {
    volatile double zero = 0.0, result = 0.0;
    {
        FloatingPointDefaults fp;
        result = 1.0 / zero;
        volatile long double x87 = 1.0L / static_cast<long double>(zero);
        Check(x87 > 1e300L, "x87 division by zero inside the guard gives infinity");
    }
    Check(result > 1e300, "division by zero inside the guard gives infinity");
    CheckHostFloatingPoint("after the guard");
}

uint32_t CallByName(const char* name, const std::vector<uint32_t>& args) {
    FARPROC fn = GetProcAddress(g_plug, name);
    Check(fn != nullptr, std::string(name) + ": exported");
    if (!fn) return 0;
    auto r = RegisterCall(reinterpret_cast<const void*>(fn), args);
    Check(r.problem.empty(), std::string(name) + ": " + r.problem);
    CheckHostFloatingPoint(std::string(name) + ": returns");
    return r.eax;
}

// The calls of export E (an entry of the list, abi::entry): one 32-bit value
// for each argument of its function type, as the host passes them, so that a
// call whose arguments do not match the list does not compile.
template <typename E, typename F = typename E::Fn>
struct Export;
template <typename E, typename R, typename... A>
struct Export<E, R(A...)> {
    template <typename>
    using Word = uint32_t;
    // Checks the convention; returns EAX.
    static uint32_t Call(Word<A>... args) { return CallByName(E::kName, {args...}); }
    // A Boolean result: AL holds 0 or 1.
    static bool CallBool(Word<A>... args) {
        uint32_t eax = Call(args...);
        uint8_t al = eax & 0xFF;
        Check(al == 0 || al == 1,
              std::string(E::kName) + ": Boolean in AL is 0 or 1, got " + std::to_string(al));
        return al == 1;
    }
};
template <typename E>
constexpr auto Call = &Export<E>::Call;
template <typename E>
constexpr auto CallBool = &Export<E>::CallBool;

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
        auto type = reinterpret_cast<const wchar_t*>(Call<entry::PluginType>());
        Check(type && Narrow(type) == "importlibdb",
              "PluginType answers importlibdb, got " + Narrow(type));
        auto name = reinterpret_cast<const wchar_t*>(Call<entry::PluginName>());
        Check(name && Narrow(name) == "Flibusta",
              "PluginName answers Flibusta, got " + Narrow(name));
        Check(CallBool<entry::PluginOnline>(), "PluginOnline answers true");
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

// Runs the five dialog exports with these arguments (handles and OLE strings as
// passed); each must end without OK and answer false.
// A settings file that gives nothing has the import ask the dump server its
// defaults name, the online library's own, for its date, three tries seconds
// apart: a test reaches no host past this machine, and emulated 32-bit code
// would make the tries slow besides. With such files the import is left to the
// Linux table of bad arguments, which runs it where loopback is all there is
// (`with_import` false).
void Dialogs(uint32_t app, uint32_t wnd, uint32_t base, uint32_t ini, const std::string& tag,
             bool with_import = true) {
    Strings s;
    volatile LONG stop = 0;
    HANDLE closer = CreateThread(nullptr, 0, CloseDialogs, const_cast<LONG*>(&stop), 0, nullptr);
    Check(!CallBool<entry::PluginSetup>(app, wnd, base, ini),
          "PluginSetup closed without OK answers false" + tag);
    for (uint32_t auto_run : {0u, 0xFFFFFF00u})
        if (with_import)
            Check(!CallBool<entry::PluginImportBase>(app, wnd, base, ini, s(L"unused"), auto_run),
                  "PluginImportBase closed without OK answers false" + tag);
    auto closed = [&]<typename E>(E) {
        Check(!CallBool<E>(app, wnd, base, ini, s(L"unused")),
              std::string(E::kName) + " closed without OK answers false" + tag);
    };
    closed(entry::PluginActual());
    closed(entry::PluginBackUpData());
    closed(entry::PluginRestoreData());
    stop = 1;
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
}

void Dialogs(const std::wstring& ini) {
    Strings s;
    // No host window: each dialog closes by its close box (or fails to start for
    // want of a database server), and the export answers false.
    Dialogs(0, 0, s(L"flibusta"), s(ini.c_str()), "");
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
        Call<entry::FindFromLocalFile>(id, md5, file, ini_s, arc.Addr(), fbd.Addr(), book.Addr());
        arc.ExpectReplaced("FindFromLocalFile ArcName" + tag);
        fbd.ExpectReplaced("FindFromLocalFile FbdName" + tag);
        book.ExpectReplaced("FindFromLocalFile BookName" + tag);
    }
    {
        OutVar out;
        Call<entry::FindAndExtractFromLocalFile>(id, md5, file, ini_s, extract_s, out.Addr());
        out.ExpectReplaced("FindAndExtractFromLocalFile OutName" + tag);
    }
    {
        OutVar arc, fbd, book;
        Call<entry::FindFromArc>(id, file, ext, ini_s, 0xDEAD0005, 0xDEAD0006, arc.Addr(),
                                 fbd.Addr(), book.Addr());
        arc.ExpectReplaced("FindFromArc ArcName" + tag);
        fbd.ExpectReplaced("FindFromArc FbdName" + tag);
        Check(fbd.value == nullptr, "FindFromArc FbdName is empty" + tag);
        book.ExpectReplaced("FindFromArc BookName" + tag);
    }
    {
        OutVar out;
        Call<entry::FindAndExtractFromArc>(id, extract_s, file, ext, in(L"unused"), ini_s,
                                           0xDEAD0007, 0xDEAD0008, out.Addr());
        out.ExpectReplaced("FindAndExtractFromArc OutName" + tag);
    }
    {
        OutVar err, url;
        Call<entry::GetBookUrl>(id, ini_s, err.Addr(), url.Addr());
        err.ExpectReplaced("GetBookUrl ErrMsg" + tag);
        url.ExpectReplaced("GetBookUrl Url" + tag);
    }
    {
        OutVar url;
        Call<entry::GetBookPageUrl>(id, ini_s, url.Addr());
        url.ExpectReplaced("GetBookPageUrl Url" + tag);
    }
    Call<entry::BreakGetBookUrl>();
}

// Strings that are wrong in any position: null, empty, 1 MB, unpaired UTF-16
// surrogates, an embedded zero. Made with their length, as the host makes them.
struct Bad {
    const char* what;
    std::wstring text;
    bool null;
};
std::vector<Bad> BadStrings() {
    using namespace std::string_literals;
    return {{"null", L"", true},
            {"empty", L"", false},
            {"1 MB", std::wstring(1 << 19, L'7'), false},
            {"wildcards and delimiters", std::wstring(4096, L'?') + L"/../\\:*[!-]", false},
            {"unpaired high surrogate", L"12\xD800"s, false},
            {"unpaired low surrogate",
             L"\xDC00"
             L"12"s,
             false},
            {"surrogates reversed", L"\xDC00\xD800"s, false},
            {"embedded zero",
             L"12\0"
             L"3"s,
             false}};
}

uint32_t Make(Strings& s, const Bad& b) {
    if (b.null) return 0;
    s.all.push_back(SysAllocStringLen(b.text.data(), static_cast<UINT>(b.text.size())));
    return U(s.all.back());
}

// Writes `bytes` to `path`, replacing it.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

// Reads a whole file; "" when it cannot.
std::string ReadBytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(h);
    bytes.resize(got);
    return bytes;
}

// A book found in a collection folder with a Cyrillic name (the settings file
// in the ANSI code page) and extracted twice: the second extraction replaces
// the copy already in the extraction folder, as the host asks again for a
// book it has opened before.
void Reextraction(const std::wstring& folder) {
    const std::wstring coll = folder + L"\x041a\x043d\x0438\x0433\x0438\\";  // "Книги"
    const std::wstring to = folder + L"extracted\\";
    CreateDirectoryW(coll.c_str(), nullptr);
    CreateDirectoryW(to.c_str(), nullptr);
    WriteBytes(coll + L"424242.fb2", "the book");
    char ansi[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, coll.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
    const std::wstring ini = folder + L"collection.ini";
    WriteBytes(ini, std::string("[main]\r\ndlpath=\r\n[BookLocation]\r\n1=") + ansi + "\r\n");
    for (int round = 1; round <= 2; ++round) {
        const std::string tag = " (extraction " + std::to_string(round) + ")";
        Strings s;
        OutVar out;
        Call<entry::FindAndExtractFromLocalFile>(s(L"424242"), s(L""), s(L""), s(ini.c_str()),
                                                 s(to.c_str()), out.Addr());
        const std::wstring got = out.value ? out.value : L"";
        Check(_wcsicmp(got.c_str(), (to + L"424242.fb2").c_str()) == 0,
              "FindAndExtractFromLocalFile answers the extracted copy" + tag + ": " +
                  Narrow(got.c_str()));
        Check(ReadBytes(to + L"424242.fb2") == "the book", "the copy holds the book" + tag);
        // The host (or the reader) changed the copy meanwhile: the next
        // extraction puts the book back.
        WriteBytes(to + L"424242.fb2", "changed by the reader");
    }
}

// A lookup before any dialog has run keeps the caller's windows alive: a
// message posted to a window of the calling thread is dispatched during the
// collection's walk, not after it.
bool g_pumped = false;
LRESULT CALLBACK PumpProbe(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP + 7) {
        g_pumped = true;
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

void LookupPumps(const std::wstring& folder) {
    const std::wstring coll = folder + L"pump\\";
    CreateDirectoryW(coll.c_str(), nullptr);
    for (int i = 0; i < 5; ++i) WriteBytes(coll + std::to_wstring(i) + L".txt", "x");
    char ansi[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, coll.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
    const std::wstring ini = folder + L"pump.ini";
    WriteBytes(ini, std::string("[main]\r\ndlpath=\r\n[BookLocation]\r\n1=") + ansi + "\r\n");
    WNDCLASSW wc{};
    wc.lpfnWndProc = PumpProbe;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PlugPumpProbe";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
    Check(w != nullptr, "a window of the calling thread");
    PostMessageW(w, WM_APP + 7, 0, 0);
    Strings s;
    OutVar arc, fbd, book;
    Call<entry::FindFromLocalFile>(s(L"999999"), s(L""), s(L""), s(ini.c_str()), arc.Addr(),
                                   fbd.Addr(), book.Addr());
    Check(g_pumped, "a lookup before any dialog dispatches the caller's window messages");
    DestroyWindow(w);
}

// Every lookup with one bad value in each string position and neutral values in
// the others finds nothing: every output is replaced by the empty string. Every
// dialog export with bad strings, unusable settings files and handles that are
// no windows answers false.
void BadArguments(const std::wstring& ini, const std::wstring& folder) {
    std::vector<Bad> inis = BadStrings();
    inis.push_back({"missing settings file", folder + L"missing.ini", false});
    inis.push_back({"settings file that is a folder", folder, false});
    std::string noise(1 << 16, '\0');
    uint32_t seed = 17;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    WriteBytes(folder + L"binary.ini", noise);
    inis.push_back({"binary settings file", folder + L"binary.ini", false});
    WriteBytes(folder + L"utf16.ini", "\xFF\xFE" + noise);
    inis.push_back({"binary settings file after a UTF-16 mark", folder + L"utf16.ini", false});
    HANDLE locked = CreateFileW((folder + L"locked.ini").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, 0, nullptr);
    inis.push_back({"settings file another program holds locked", folder + L"locked.ini", false});

    const std::wstring good[] = {
        L"999", L"ffffffffffffffffffffffffffffffff", L"absent", ini, folder, L"fb2"};
    enum { kId, kMd5, kName, kIni, kExtract, kExt, kPositions };
    for (int pos = 0; pos < kPositions; ++pos) {
        for (const Bad& bad : pos == kIni ? inis : BadStrings()) {
            Strings s;
            const std::string tag =
                " (" + std::string(bad.what) + " in position " + std::to_string(pos) + ")";
            auto arg = [&](int p) { return p == pos ? Make(s, bad) : s(good[p].c_str()); };
            uint32_t id = arg(kId), md5 = arg(kMd5), file = arg(kName), ini_s = arg(kIni),
                     extract = arg(kExtract), ext = arg(kExt);
            auto empty = [&](OutVar& v, const std::string& what) {
                v.ExpectReplaced(what + tag);
                Check(v.value == nullptr, what + " is empty" + tag);
            };
            {
                OutVar arc, fbd, book;
                Call<entry::FindFromLocalFile>(id, md5, file, ini_s, arc.Addr(), fbd.Addr(),
                                               book.Addr());
                empty(arc, "FindFromLocalFile ArcName");
                empty(book, "FindFromLocalFile BookName");
            }
            {
                OutVar out;
                Call<entry::FindAndExtractFromLocalFile>(id, md5, file, ini_s, extract, out.Addr());
                empty(out, "FindAndExtractFromLocalFile OutName");
            }
            {
                OutVar arc, fbd, book;
                Call<entry::FindFromArc>(id, file, ext, ini_s, 0, 0, arc.Addr(), fbd.Addr(),
                                         book.Addr());
                empty(arc, "FindFromArc ArcName");
                empty(fbd, "FindFromArc FbdName");
                empty(book, "FindFromArc BookName");
            }
            {
                OutVar out;
                Call<entry::FindAndExtractFromArc>(id, extract, file, ext, md5, ini_s, 0, 0,
                                                   out.Addr());
                empty(out, "FindAndExtractFromArc OutName");
            }
            {
                OutVar err, url;
                Call<entry::GetBookUrl>(id, ini_s, err.Addr(), url.Addr());
                err.ExpectReplaced("GetBookUrl ErrMsg" + tag);
                empty(url, "GetBookUrl Url");
                OutVar page;
                Call<entry::GetBookPageUrl>(id, ini_s, page.Addr());
                empty(page, "GetBookPageUrl Url");
            }
        }
    }

    Strings s;
    const uint32_t no_windows[] = {1, 0xDEADBEEF, 0xFFFFFFFF};
    for (uint32_t h : no_windows)
        Dialogs(h, h, s(L"flibusta"), s(ini.c_str()), " (handle " + std::to_string(h) + ")");
    for (const Bad& bad : BadStrings())
        Dialogs(0, 0, Make(s, bad), s(ini.c_str()), " (" + std::string(bad.what) + " as database)");
    for (const Bad& bad : inis)
        Dialogs(0, 0, s(L"flibusta"), Make(s, bad), " (" + std::string(bad.what) + " as settings)",
                false);
    CloseHandle(locked);
}

std::wstring Env(const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? value : L"";
}

// The lines a file holds (none when it is missing).
size_t LineCount(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    size_t lines = 0;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        for (DWORD i = 0; i < got; ++i) lines += buf[i] == '\n';
    CloseHandle(h);
    return lines;
}

constexpr const char* kAccountName = "reader";
constexpr const char* kAccountPass = "p&s=w+rd 1";  // (form encoding on the way)

// A library's settings file that names the web site and the account.
void WriteNetIni(const std::wstring& path, const std::string& site, const std::string& pass,
                 int timeout_ms = 0) {
    std::string text = "[Net]\r\nhttp_liburl=" + site + "\r\nhttp_liblogin=" + kAccountName +
                       "\r\nhttp_libpasswd=" + plug::ScramblePass(pass) + "\r\n";
    if (timeout_ms) text += "http_timeout=" + std::to_string(timeout_ms) + "\r\n";
    WriteBytes(path, text);
}

struct Answer {
    std::string err, url;
};

Answer BookUrl(const wchar_t* id, const std::wstring& ini) {
    Strings s;
    OutVar err, url;
    Call<entry::GetBookUrl>(s(id), s(ini.c_str()), err.Addr(), url.Addr());
    err.ExpectReplaced("GetBookUrl ErrMsg");
    url.ExpectReplaced("GetBookUrl Url");
    return {Narrow(err.value ? err.value : L""), Narrow(url.value ? url.value : L"")};
}

struct Stalled {
    std::wstring ini;
    Answer answer;
    DWORD ended = 0;
};

DWORD WINAPI StalledCall(void* p) {
    // A thread of the host runs with the host's floating-point state too.
    FloatingPointDefaults::Set(kHostControlWord, kHostMxcsr);
    auto* c = static_cast<Stalled*>(p);
    c->answer = BookUrl(L"12", c->ini);
    c->ended = GetTickCount();
    return 0;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// GetBookUrl, GetBookPageUrl and BreakGetBookUrl against plugsite, which
// tests/wine/run-exports starts with the account reader and names in
// PLUG_SITE (its access log: PLUG_SITE_LOG), PLUG_SITE_403 (the book request
// answers 403) and PLUG_SITE_STALL (the book request stalls; its access log:
// PLUG_SITE_STALL_LOG), each "http://127.0.0.1:PORT/".
void BookAddresses(const std::wstring& folder) {
    const std::string site = Narrow(Env(L"PLUG_SITE").c_str()),
                      site403 = Narrow(Env(L"PLUG_SITE_403").c_str()),
                      stall = Narrow(Env(L"PLUG_SITE_STALL").c_str());
    const std::wstring log = Env(L"PLUG_SITE_LOG"), stall_log = Env(L"PLUG_SITE_STALL_LOG");
    Check(!site.empty() && !site403.empty() && !stall.empty() && !log.empty() && !stall_log.empty(),
          "the web site's addresses are given (PLUG_SITE...: run by tests/wine/run-exports)");
    if (site.empty() || site403.empty() || stall.empty()) return;
    const std::wstring ini = folder + L"site.ini";

    struct Case {
        const char* what;
        std::string site, pass, url, err;
    };
    const Case cases[] = {
        {"the normal road: the redirect's address", site, kAccountPass, site + "files/77.fb2.zip",
         ""},
        {"a refused login", site, "wrong", "", "did not accept the login"},
        {"an HTTP error", site403, kAccountPass, "", "HTTP 403"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The login page in other spellings: not an address.
    std::string logins = Narrow(Env(L"PLUG_SITE_LOGIN").c_str());
    Check(!logins.empty(), "the login-page sites are given (PLUG_SITE_LOGIN)");
    for (size_t start = 0, end; start < logins.size(); start = end + 1) {
        end = logins.find(' ', start);
        if (end == std::string::npos) end = logins.size();
        if (end > start)
            all.push_back({"a redirect to the login page in another spelling",
                           logins.substr(start, end - start), kAccountPass, "",
                           "did not accept the login"});
    }
    for (const Case& c : all) {
        WriteNetIni(ini, c.site, c.pass);
        const Answer a = BookUrl(L"77", ini);
        Check(a.url == c.url, std::string("GetBookUrl, ") + c.what + ": address \"" + a.url + "\"");
        Check(c.err.empty() ? a.err.empty() : Has(a.err, c.err),
              std::string("GetBookUrl, ") + c.what + ": ErrMsg \"" + a.err + "\"");
        Check(!Has(a.err, c.pass),
              std::string("GetBookUrl, ") + c.what + ": no password in ErrMsg");
    }

    {
        // The site's address without its slash: the page address gets it, and
        // nothing is sent.
        WriteNetIni(ini, site.substr(0, site.size() - 1), kAccountPass);
        const size_t requests = LineCount(log);
        Strings s;
        OutVar page;
        Call<entry::GetBookPageUrl>(s(L"77"), s(ini.c_str()), page.Addr());
        page.ExpectReplaced("GetBookPageUrl Url");
        const std::string url = Narrow(page.value ? page.value : L"");
        Check(url == site + "b/77", "GetBookPageUrl: the page address, got \"" + url + "\"");
        Check(LineCount(log) == requests && requests > 0,
              "GetBookPageUrl: no request reaches the site");
    }

    {
        // A time-out far beyond the bound checked: only the break ends the call.
        Stalled call;
        call.ini = folder + L"stall.ini";
        WriteNetIni(call.ini, stall, kAccountPass, 600000);
        Call<entry::BreakGetBookUrl>();  // none runs: nothing to end
        HANDLE t = CreateThread(nullptr, 0, StalledCall, &call, 0, nullptr);
        // The login is answered (and logged); the book request then stalls.
        for (int i = 0; i < 1200 && LineCount(stall_log) < 1; ++i) Sleep(50);
        Sleep(500);
        const bool running = WaitForSingleObject(t, 0) == WAIT_TIMEOUT;
        // A second call from this thread meanwhile answers at once that one
        // is running, and leaves the first in its transfer.
        {
            WriteNetIni(ini, site, kAccountPass);
            const Answer second = BookUrl(L"78", ini);
            Check(second.url.empty() && Has(second.err, "busy"),
                  "GetBookUrl while another is in its transfer: ErrMsg \"" + second.err + "\"");
            Check(WaitForSingleObject(t, 0) == WAIT_TIMEOUT,
                  "GetBookUrl while another is in its transfer: the first goes on");
        }
        const DWORD broken = GetTickCount();
        Call<entry::BreakGetBookUrl>();
        const bool ended = WaitForSingleObject(t, 60000) == WAIT_OBJECT_0;
        if (!ended) {
            // (Not to leave the call running beside the rest of the test.)
            for (int i = 0; i < 100 && WaitForSingleObject(t, 100) == WAIT_TIMEOUT; ++i)
                Call<entry::BreakGetBookUrl>();
        }
        CloseHandle(t);
        Check(running, "BreakGetBookUrl: the call was running (stalled) at the break");
        Check(ended, "BreakGetBookUrl: the stalled call ends");
        // (Emulated code is slow: a bound far above the 100 ms the break takes
        // natively, far below the call's own time-out.)
        Check(ended && call.ended - broken < 15000,
              "BreakGetBookUrl: the call ends promptly, took " +
                  std::to_string(call.ended - broken) + " ms");
        Check(call.answer.url.empty() && call.answer.err == "The transfer was cancelled",
              "BreakGetBookUrl: no address, ErrMsg \"" + call.answer.err + "\"");
        Call<entry::BreakGetBookUrl>();  // none runs any more
        // The break stays with the call it ended.
        WriteNetIni(ini, site, kAccountPass);
        Check(BookUrl(L"9", ini).url == site + "files/9.fb2.zip",
              "BreakGetBookUrl: the next call is not broken");
    }
}

// A port of 127.0.0.1 that nothing listens on: the one the system gave a socket
// bound to port 0, closed again (0 when no socket could be had).
int ClosedLoopbackPort() {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;
    int port = 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        closesocket(s);
    }
    WSACleanup();
    return port;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // plug.dll lies beside this program unless a path is given.
    std::wstring dll = argc > 1 ? argv[1] : L"plug.dll";
    FloatingPointDefaults::Set(kHostControlWord, kHostMxcsr);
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
    // (No date asked of the dump server: the dialogs run many times here. The
    // dump server named is a closed loopback port all the same.)
    const int closed_port = ClosedLoopbackPort();
    Check(closed_port > 0, "a closed loopback port for the dump server's address");
    const std::string text = "[Options]\r\n[Net]\r\ngetdatadb=0\r\nhttp_baseurl=http://127.0.0.1:" +
                             std::to_string(closed_port) + "/sql/\r\n";
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);

    // Each part is named as it starts, so that a part that never ends shows.
    auto part = [](const char* name) {
        std::printf("part: %s\n", name);
        std::fflush(stdout);
    };
    CheckHostFloatingPoint("plug.dll loaded");
    part("floating point");
    FloatingPointGuard();
    part("thunk");
    Thunk();
    part("identity");
    Identity();
    part("locale texts");
    // The Russian locale of the test's Windows: a comma as the decimal
    // separator; the long time as the user's settings give it (Windows writes
    // the hour of the Russian locale without a leading zero, Wine's own
    // locale data with one: the user's setting is made Windows' here).
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, L"H:mm:ss");
    Check(platform::LongTimeText(8, 20, 17) == "8:20:17",
          "the locale's long time: " + platform::LongTimeText(8, 20, 17));
    Check(platform::DecimalSeparator() == ",",
          "the locale's decimal separator: " + platform::DecimalSeparator());
    part("lookup before any dialog");
    LookupPumps(folder);
    part("dialogs");
    Dialogs(ini);
    part("lookups");
    Lookups(ini, folder, false);
    Lookups(ini, folder, true);
    part("re-extraction");
    Reextraction(folder);
    part("bad arguments");
    BadArguments(ini, folder);
    part("book addresses");
    BookAddresses(folder);
    Check(HeapValidate(GetProcessHeap(), 0, nullptr) != 0, "process heap intact");
    Check(FreeLibrary(g_plug) != 0, "plug.dll unloads");
    CheckHostFloatingPoint("plug.dll unloaded");
    FloatingPointDefaults::Set(FloatingPointDefaults::kControlWord, FloatingPointDefaults::kMxcsr);

    std::printf("wine exports: %d checks, %d failed\n", g_checks, g_failures);
    return g_failures > 100 ? 100 : g_failures;
}
