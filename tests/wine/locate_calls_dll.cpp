// The lookups called through plug.dll, as the host calls them: the exports
// found by name and called in the host's register convention, with OLE strings
// in and out (each output already holding the host's value). A call that
// breaks the convention fails the test that made it.
#include <windows.h>
// oleauto.h needs windows.h first.
#include <gtest/gtest.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"
#include "plug/exports/export_list.h"
#include "plug/locate/file_index.h"
#include "standin/host/register_call_win.h"
#include "tests/locate/fixture.h"

namespace locate_test {
namespace {

namespace entry = plug::exports::abi::entry;

HMODULE Plug() {
    static HMODULE plug = LoadLibraryW(L"plug.dll");
    return plug;
}

// One call's OLE strings, freed with it.
class Strings {
  public:
    ~Strings() {
        for (BSTR s : all_) SysFreeString(s);
    }
    uint32_t In(const std::string& utf8) {
        const std::wstring w = platform::Utf8ToWide(utf8);
        all_.push_back(w.empty() ? nullptr : SysAllocString(w.c_str()));
        return reinterpret_cast<uint32_t>(all_.back());
    }
    // An output variable holding `value` as the host left it.
    struct Out {
        BSTR value;
        uint32_t Addr() { return reinterpret_cast<uint32_t>(&value); }
        std::string Text() const { return value ? platform::WideToUtf8(value) : std::string(); }
        ~Out() { SysFreeString(value); }
    };
    static Out Var(const std::string& utf8) {
        const std::wstring w = platform::Utf8ToWide(utf8);
        return Out{w.empty() ? nullptr : SysAllocString(w.c_str())};
    }

  private:
    std::vector<BSTR> all_;
};

template <typename E>
void Call(const std::vector<uint32_t>& args) {
    ASSERT_NE(Plug(), nullptr) << "plug.dll loads";
    FARPROC fn = GetProcAddress(Plug(), E::kName);
    ASSERT_NE(fn, nullptr) << E::kName << " is exported";
    auto r = standin::win32::RegisterCall(reinterpret_cast<const void*>(fn), args);
    EXPECT_EQ(r.problem, "") << E::kName << " keeps the register convention";
}

constexpr uint32_t kUnused = 0xDEAD0001;

}  // namespace

Where FindLocal(const Library& lib, const std::string& id, const std::string& md5,
                const std::string& file_name) {
    Strings s;
    auto arc = Strings::Var(""), fbd = Strings::Var("host"), book = Strings::Var("");
    Call<entry::FindFromLocalFile>({s.In(id), s.In(md5), s.In(file_name), s.In(lib.Ini()),
                                    arc.Addr(), fbd.Addr(), book.Addr()});
    return {arc.Text(), fbd.Text(), book.Text()};
}

std::string ExtractLocal(const Library& lib, const std::string& id, const std::string& md5,
                         const std::string& file_name, const std::string& extract_path) {
    Strings s;
    auto out = Strings::Var("host");
    Call<entry::FindAndExtractFromLocalFile>(
        {s.In(id), s.In(md5), s.In(file_name), s.In(lib.Ini()), s.In(extract_path), out.Addr()});
    return out.Text();
}

Where FindArc(const Library& lib, const std::string& id, const std::string& file_name,
              const std::string& ext) {
    Strings s;
    auto arc = Strings::Var("host"), fbd = Strings::Var("host"), book = Strings::Var("host");
    Call<entry::FindFromArc>({s.In(id), s.In(file_name), s.In(ext), s.In(lib.Ini()), kUnused,
                              kUnused, arc.Addr(), fbd.Addr(), book.Addr()});
    return {arc.Text(), fbd.Text(), book.Text()};
}

std::string ExtractArc(const Library& lib, const std::string& id, const std::string& file_name,
                       const std::string& ext, const std::string& extract_path) {
    Strings s;
    auto out = Strings::Var("host");
    Call<entry::FindAndExtractFromArc>({s.In(id), s.In(extract_path), s.In(file_name), s.In(ext),
                                        s.In(""), s.In(lib.Ini()), kUnused, kUnused, out.Addr()});
    return out.Text();
}

}  // namespace locate_test

// The plug-in's file index is switched through the environment the DLL reads
// at each lookup.
namespace plug::locate {
void SetFileIndexEnabled(bool enabled) {
    SetEnvironmentVariableW(L"PLUG_FILE_INDEX", enabled ? nullptr : L"off");
}
// The DLL's index is not reached from outside; each test's library lies in a
// folder of its own, which the DLL indexes afresh.
void DropFileIndex() {}
}  // namespace plug::locate
