// The exported interface, called as the host calls it: through the loaded
// libplug.so with OLE strings made by its own allocator.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "platform/fpu.h"
#include "plug/exports/export_list.h"
#include "standin/host/plug_api.h"

namespace {

// The folder is fixed when the test is compiled, through PLUG_TEST_BIN, so the tests do not depend
// on the working folder.
std::string BinDir() { return std::string(PLUG_TEST_BIN) + "/bin/"; }

// A failed load is only recorded here, since ASSERT macros cannot be used in a function that
// returns a value. Callers must assert the pointer before using it.
std::unique_ptr<plughost::PlugApi> Load() {
    std::string error;
    auto api = plughost::PlugApi::Load(BinDir() + "libplug.so", error);
    EXPECT_TRUE(api) << error;
    return api;
}

// Error output is merged into the returned text, so messages can be checked too. The status is the
// raw value from pclose, not the exit code: an exit code of 1 arrives as 256. Compare it with zero
// only.
std::string RunCommand(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::array<char, 512> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    *status = pclose(p);
    return out;
}

}  // namespace

// Uses dlopen directly, without PlugApi, so that the identity functions are the first exports
// called after loading.
TEST(Exports, IdentityAnswersTheSameConstantsBeforeAnythingElse) {
    void* h = dlopen((BinDir() + "libplug.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(h);
    namespace entry = plug::exports::abi::entry;
    auto type = reinterpret_cast<entry::PluginType::Fn*>(dlsym(h, entry::PluginType::kName));
    auto name = reinterpret_cast<entry::PluginName::Fn*>(dlsym(h, entry::PluginName::kName));
    auto online = reinterpret_cast<entry::PluginOnline::Fn*>(dlsym(h, entry::PluginOnline::kName));
    ASSERT_TRUE(type && name && online);
    const char16_t* first = type();
    EXPECT_EQ(std::u16string(first), u"importlibdb");
    // Compares the pointers, not the texts: both calls must return the same address. The caller
    // therefore frees nothing, unlike with the allocated strings.
    EXPECT_EQ(type(), first);  // a constant that lives as long as the library
    EXPECT_EQ(std::u16string(name()), u"Flibusta");
    EXPECT_EQ(online(), 1);
    dlclose(h);
}

TEST(Exports, TheLibraryExportsTheListedNamesAndTheStringAllocatorOnly) {
    int status = 0;
    // Lists the dynamic symbol table without imported names, one bare name per line, so that each
    // line can go straight into the set.
    std::istringstream symbols(RunCommand(
        "nm -D --defined-only --format=just-symbols " + BinDir() + "libplug.so", &status));
    ASSERT_EQ(status, 0);
    std::set<std::string> exported, expected(std::begin(plug::exports::abi::kExportNames),
                                             std::end(plug::exports::abi::kExportNames));
    for (std::string name; std::getline(symbols, name);) exported.insert(name);
    expected.insert({"SysAllocStringLen", "SysAllocString", "SysFreeString", "SysStringLen",
                     "SysStringByteLen"});
    // Equality of the sets fails both ways: for a listed name that is not exported and for a
    // helper symbol that leaks out.
    EXPECT_EQ(exported, expected);
}

#if defined(__i386__) || defined(__x86_64__)
// A host with exceptions unmasked (as the host compiler's programs run) gets
// its floating-point state back from every kind of export.
TEST(Exports, TheHostsFloatingPointStateIsKept) {
    auto api = Load();
    ASSERT_TRUE(api);
    using platform::FloatingPointDefaults;
    // Set after loading, so only the exports run in this state. In 0x1332 the mask bits for
    // invalid operation, division by zero and overflow are clear, and 0x1900 clears the same three
    // for SSE; such an operation would trap.
    FloatingPointDefaults::Set(0x1332, 0x1900);
    std::string arc, fbd, book, err, url;
    api->PluginType();
    api->FindFromLocalFile("1", "", "x", "/nonexistent.ini", arc, fbd, book);
    api->GetBookUrl("1", "/nonexistent.ini", err, url);
    // Both registers are saved before anything else runs, and the defaults are restored before the
    // checks, so that the test framework does not work with unmasked exceptions.
    const uint16_t cw = FloatingPointDefaults::ControlWord();
    const uint32_t mxcsr = FloatingPointDefaults::Mxcsr();
    FloatingPointDefaults::Set(FloatingPointDefaults::kControlWord, FloatingPointDefaults::kMxcsr);
    EXPECT_EQ(cw, 0x1332 | 0x40);  // (bit 6 is reserved and reads as 1)
    EXPECT_EQ(mxcsr, 0x1900u);
}
#endif

TEST(Exports, EveryExportTakesItsArgumentsAndReplacesHeldOutputs) {
    auto api = Load();
    ASSERT_TRUE(api);
    // Outputs that already hold text are freed and replaced (the sanitizer
    // build reports a leak or a double free here).
    std::string arc = "old arc", fbd = "host fbd", book = "old book", out = "old";
    api->FindFromLocalFile("1", "d41d8cd98f00b204e9800998ecf8427e", "x", "/nonexistent.ini", arc,
                           fbd, book);
    EXPECT_EQ(arc, "");
    EXPECT_EQ(book, "");
    api->FindAndExtractFromLocalFile("1", "", "x", "/nonexistent.ini", "", out);
    EXPECT_EQ(out, "");
    arc = "a", fbd = "f", book = "b";
    api->FindFromArc("abc", "x", "fb2", "/nonexistent.ini", arc, fbd, book);
    // The joined text is empty only if all three outputs are.
    EXPECT_EQ(arc + fbd + book, "");
    out = "o";
    api->FindAndExtractFromArc("1", "", "x", "fb2", "/nonexistent.ini", out);
    EXPECT_EQ(out, "");
    std::string err = "e", url = "u";
    api->GetBookPageUrl("1", "/nonexistent.ini", url);
    // No GetBookUrl is under way here, so the break has nothing to stop and must simply return.
    api->BreakGetBookUrl();
}

TEST(Plughost, PrintsIdentityAndNamesWhatIsMissing) {
    int status = 0;
    std::string out = RunCommand(BinDir() + "plughost identity", &status);
    EXPECT_EQ(status, 0);
    // The whole output is compared, error output included, so a stray warning fails the test as
    // well.
    EXPECT_EQ(out, "PluginType: importlibdb\nPluginName: Flibusta\nPluginOnline: true\n");
    out = RunCommand(BinDir() + "plughost --plug /nonexistent/libplug.so identity", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("/nonexistent/libplug.so"), std::string::npos) << out;
    // A library without the exports is refused by name.
    out = RunCommand(BinDir() + "plughost --plug libz.so.1 identity", &status);
    EXPECT_NE(status, 0);
    // libz does load, so the refusal comes from looking up the exports, and the message must name
    // one of them.
    EXPECT_NE(out.find("PluginType"), std::string::npos) << out;
}
