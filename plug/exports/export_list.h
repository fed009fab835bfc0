#pragma once
// The one list of the plug-in's exports: each name with its result and its
// arguments in the host's declaration order, as the plain C convention passes
// them. Everything else is made from it:
//   - plug.def (Windows) and libplug.map (the version script of libplug.so),
//     written by plug/CMakeLists.txt from the X(...) lines below;
//   - the shims (shims_posix.cpp, shims_win.cpp), one per entry, each handing
//     its arguments in this order to the boundary function of the same name
//     (boundary.h, which says what each argument means);
//   - the stand-in host's table of exports (standin/host/plug_api_*.cpp);
//   - the function types and names of the tests that call the exports by hand
//     (abi::entry below).
// Adding or changing an export: its line here, its boundary function and its
// body (bodies.h).
//
// Argument types: Handle a window handle; Str an OLE string the host owns;
// Var the host's string variable (freed and replaced); Flag a Boolean byte;
// Slot a 32-bit value that is not read. Results: Text a constant UTF-16 text
// that lives as long as the library, Flag, or void.
//
// Each X(...) stands on a line of its own: plug/CMakeLists.txt reads the names
// from these lines.
#include <cstddef>
#include <cstdint>

#define PLUG_EXPORTS(X)                                                             \
    X(PluginType, Text, ())                                                         \
    X(PluginName, Text, ())                                                         \
    X(PluginOnline, Flag, ())                                                       \
    X(PluginSetup, Flag, (Handle, Handle, Str, Str))                                \
    X(PluginImportBase, Flag, (Handle, Handle, Str, Str, Str, Flag))                \
    X(PluginActual, Flag, (Handle, Handle, Str, Str, Str))                          \
    X(PluginBackUpData, Flag, (Handle, Handle, Str, Str, Str))                      \
    X(PluginRestoreData, Flag, (Handle, Handle, Str, Str, Str))                     \
    X(FindFromLocalFile, void, (Str, Str, Str, Str, Var, Var, Var))                 \
    X(FindAndExtractFromLocalFile, void, (Str, Str, Str, Str, Str, Var))            \
    X(FindFromArc, void, (Str, Str, Str, Str, Slot, Slot, Var, Var, Var))           \
    X(FindAndExtractFromArc, void, (Str, Str, Str, Str, Str, Str, Slot, Slot, Var)) \
    X(GetBookUrl, void, (Str, Str, Var, Var))                                       \
    X(GetBookPageUrl, void, (Str, Str, Var))                                        \
    X(BreakGetBookUrl, void, ())

// The list's types; a file that expands PLUG_EXPORTS makes them visible with
// `using namespace plug::exports::abi;`.
namespace plug::exports::abi {

using Handle = std::uintptr_t;
using Str = char16_t*;
using Var = char16_t**;
using Flag = std::uint8_t;
using Slot = std::uint32_t;
using Text = const char16_t*;

// An export's function type, R(A...), taken apart.
template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R(A...)> {
    static constexpr std::size_t kArity = sizeof...(A);
};

// Each export's name and number of arguments, in the list's order.
inline constexpr const char* kExportNames[] = {
#define PLUG_EXPORT_NAME(name, result, params) #name,
    PLUG_EXPORTS(PLUG_EXPORT_NAME)
#undef PLUG_EXPORT_NAME
};
// The names joined by commas; plug/CMakeLists.txt passes the names it read
// for plug.def and libplug.map the same way (PLUG_EXPORT_NAMES_READ), and the
// shims check that they are these.
inline constexpr const char kExportNameList[] =
#define PLUG_EXPORT_NAME(name, result, params) #name ","
    PLUG_EXPORTS(PLUG_EXPORT_NAME);
#undef PLUG_EXPORT_NAME
inline constexpr std::size_t kExportArity[] = {
#define PLUG_EXPORT_ARITY(name, result, params) Signature<result params>::kArity,
    PLUG_EXPORTS(PLUG_EXPORT_ARITY)
#undef PLUG_EXPORT_ARITY
};

// Each export as a type named as the export, for code that looks the exports
// up by name and calls them: entry::FindFromArc::Fn is its function type and
// entry::FindFromArc::kName its name.
namespace entry {
#define PLUG_EXPORT_ENTRY(name, result, params)      \
    struct name {                                    \
        using Fn = result params;                    \
        static constexpr const char kName[] = #name; \
    };
PLUG_EXPORTS(PLUG_EXPORT_ENTRY)
#undef PLUG_EXPORT_ENTRY
}  // namespace entry

}  // namespace plug::exports::abi

// A shim's parameter list for an export of N arguments: PLUG_SHIM_PARAMS(N, T)
// declares `T<0> a0, T<1> a1, ...` (T a template giving each position's type)
// and PLUG_SHIM_ARGS(N) names them, `a0, a1, ...`. N comes from
// PLUG_SHIM_ARITY(types), the number of the list's argument types.
#define PLUG_SHIM_ARITY(params) PLUG_SHIM_ARITY_ params
#define PLUG_SHIM_ARITY_(...) \
    PLUG_SHIM_ARITY_N(__VA_OPT__(__VA_ARGS__, ) 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define PLUG_SHIM_ARITY_N(_1, _2, _3, _4, _5, _6, _7, _8, _9, n, ...) n
#define PLUG_SHIM_CAT(a, b) PLUG_SHIM_CAT_(a, b)
#define PLUG_SHIM_CAT_(a, b) a##b

#define PLUG_SHIM_PARAMS(n, T) PLUG_SHIM_CAT(PLUG_SHIM_P, n)(T)
#define PLUG_SHIM_P0(T)
#define PLUG_SHIM_P1(T) T<0> a0
#define PLUG_SHIM_P2(T) PLUG_SHIM_P1(T), T<1> a1
#define PLUG_SHIM_P3(T) PLUG_SHIM_P2(T), T<2> a2
#define PLUG_SHIM_P4(T) PLUG_SHIM_P3(T), T<3> a3
#define PLUG_SHIM_P5(T) PLUG_SHIM_P4(T), T<4> a4
#define PLUG_SHIM_P6(T) PLUG_SHIM_P5(T), T<5> a5
#define PLUG_SHIM_P7(T) PLUG_SHIM_P6(T), T<6> a6
#define PLUG_SHIM_P8(T) PLUG_SHIM_P7(T), T<7> a7
#define PLUG_SHIM_P9(T) PLUG_SHIM_P8(T), T<8> a8

#define PLUG_SHIM_ARGS(n) PLUG_SHIM_CAT(PLUG_SHIM_A, n)
#define PLUG_SHIM_A0
#define PLUG_SHIM_A1 a0
#define PLUG_SHIM_A2 PLUG_SHIM_A1, a1
#define PLUG_SHIM_A3 PLUG_SHIM_A2, a2
#define PLUG_SHIM_A4 PLUG_SHIM_A3, a3
#define PLUG_SHIM_A5 PLUG_SHIM_A4, a4
#define PLUG_SHIM_A6 PLUG_SHIM_A5, a5
#define PLUG_SHIM_A7 PLUG_SHIM_A6, a6
#define PLUG_SHIM_A8 PLUG_SHIM_A7, a7
#define PLUG_SHIM_A9 PLUG_SHIM_A8, a8
