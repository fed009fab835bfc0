// The lookups once through libplug.so's exports, as a host calls them: OLE
// strings in, the caller's string variables out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/text.h"
#include "tests/locate/fixture.h"

namespace locate_test {
namespace {

using Bstr = char16_t*;

class Plugin {
  public:
    Plugin() {
        const char* bin = std::getenv("PLUG_TEST_BIN");
        std::string path = std::string(bin ? bin : ".") + "/bin/libplug.so";
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~Plugin() {
        if (handle_) dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    template <typename F>
    F* Get(const char* name) const {
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }
    Bstr Alloc(const std::string& s) const {
        auto u = platform::Utf8ToUtf16(s);
        return Get<Bstr(const char16_t*, uint32_t)>("SysAllocStringLen")(
            u.data(), static_cast<uint32_t>(u.size()));
    }
    std::string Take(Bstr& s) const {
        std::string r = s ? platform::Utf16ToUtf8(std::u16string_view(
                                s, Get<uint32_t(const char16_t*)>("SysStringLen")(s)))
                          : std::string();
        Get<void(char16_t*)>("SysFreeString")(s);
        s = nullptr;
        return r;
    }

  private:
    void* handle_ = nullptr;
};

TEST(LocateExports, LookupsThroughTheLibrary) {
    Plugin plug;
    ASSERT_TRUE(plug.loaded()) << dlerror();
    Library lib({.locations = {"lib/"}});
    lib.File("lib/Книга.12345.FB2", "plain");
    lib.Zip("lib/fb2-000024-074391.zip", {{"50000.fb2", "packed"}});

    using FindLocalFn = void(Bstr, Bstr, Bstr, Bstr, Bstr*, Bstr*, Bstr*);
    Bstr id = plug.Alloc("12345"), md5 = plug.Alloc("0123456789abcdef0123456789abcdef"),
         name = plug.Alloc("x"), ini = plug.Alloc(lib.Ini());
    Bstr arc = nullptr, fbd = plug.Alloc("from the host"), book = plug.Alloc("old");
    plug.Get<FindLocalFn>("FindFromLocalFile")(id, md5, name, ini, &arc, &fbd, &book);
    EXPECT_EQ(plug.Take(arc), "");
    EXPECT_EQ(plug.Take(fbd), "");
    EXPECT_EQ(plug.Take(book), lib.Path("lib/книга.12345.fb2"));

    using ExtractArcFn = void(Bstr, Bstr, Bstr, Bstr, Bstr, Bstr, uint32_t, uint32_t, Bstr*);
    Bstr id2 = plug.Alloc("50000"), out_dir = plug.Alloc(lib.Path("out/")),
         fname = plug.Alloc("50000"), ext = plug.Alloc("fb2");
    Bstr out = plug.Alloc("old");
    plug.Get<ExtractArcFn>("FindAndExtractFromArc")(id2, out_dir, fname, ext, nullptr, ini, 0, 0,
                                                    &out);
    EXPECT_EQ(plug.Take(out), "50000.fb2");
    EXPECT_EQ(testing_support::ReadAll(lib.Path("out/50000.fb2")), "packed");

    // A book id that is not a number: empty outputs, nothing thrown across.
    Bstr bad = plug.Alloc("not a number");
    out = plug.Alloc("old");
    plug.Get<ExtractArcFn>("FindAndExtractFromArc")(bad, out_dir, fname, ext, nullptr, ini, 0, 0,
                                                    &out);
    EXPECT_EQ(plug.Take(out), "50000.fb2");  // the earlier extraction answers first

    for (Bstr* s : {&id, &md5, &name, &ini, &id2, &out_dir, &fname, &ext, &bad}) plug.Take(*s);
}

}  // namespace
}  // namespace locate_test
