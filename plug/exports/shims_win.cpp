// The exports of plug.dll in the host's register convention, one per entry of
// export_list.h: arguments 1 to 3 in EAX, EDX and ECX, the rest pushed left to
// right (so the last one lies next to the return address), the export removing
// its stack arguments, a Boolean returned in AL. GCC's regparm(3) fills EAX, EDX,
// ECX in that order and stdcall makes the callee pop the stack, so each shim
// declares the list's arguments 4 and on in reverse (RegisterOrder below) and
// hands them back in the list's order to the boundary function of its name
// (boundary.h). A Boolean argument fills a 32-bit slot of which the Flag
// parameter reads the low byte. The names are pinned, undecorated, by plug.def
// (made from the list), which the linker maps to the stdcall-decorated
// Name@bytes. Each export runs with the C floating-point defaults and gives
// the host its own state back (platform/fpu.h).
#include <windows.h>

#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/fpu.h"
#include "plug/exports/boundary.h"
#include "plug/exports/export_list.h"
#include "plug/exports/state.h"

#define PLUG_REGISTER __attribute__((regparm(3), stdcall))

using namespace plug::exports::abi;
namespace b = plug::exports::boundary;

static_assert(sizeof(void*) == 4 && sizeof(Handle) == 4, "plug.dll is 32-bit");

namespace {

// Where argument I of an export of N arguments stands in the list's order: the
// first three in place, the rest reversed. The mapping is its own inverse.
constexpr std::size_t RegisterOrder(std::size_t n, std::size_t i) {
    return i < 3 ? i : 3 + (n - 1 - i);
}

template <typename F>
struct Args;
template <typename R, typename... A>
struct Args<R(A...)> {
    static constexpr std::size_t kCount = sizeof...(A);
    // The type of the shim's parameter I.
    template <std::size_t I>
    using At = std::tuple_element_t<RegisterOrder(kCount, I), std::tuple<A...>>;
    // The shim's own function type, to check its declaration against.
    template <typename = std::make_index_sequence<kCount>>
    struct Shim;
    template <std::size_t... I>
    struct Shim<std::index_sequence<I...>> {
        using type = R(PLUG_REGISTER*)(At<I>...);
    };
    // Calls `f` with the shim's parameters put back in the list's order.
    template <auto f, typename... P>
    static R InListOrder(P... shim_args) {
        std::tuple<P...> t(shim_args...);
        return [&]<std::size_t... I>(std::index_sequence<I...>)->R {
            return f(std::get<RegisterOrder(kCount, I)>(t)...);
        }
        (std::make_index_sequence<kCount>());
    }
};

}  // namespace

#define PLUG_WIN_SHIM(name, result, params)                                            \
    extern "C" PLUG_REGISTER result name(                                              \
        PLUG_SHIM_PARAMS(PLUG_SHIM_ARITY(params), Args<result params>::template At)) { \
        platform::FloatingPointDefaults fp;                                            \
        return Args<result params>::template InListOrder<&b::name>(                    \
            PLUG_SHIM_ARGS(PLUG_SHIM_ARITY(params)));                                  \
    }                                                                                  \
    static_assert(std::is_same_v<decltype(&name), Args<result params>::template Shim<>::type>);
PLUG_EXPORTS(PLUG_WIN_SHIM)

// The names in plug.def are the list's.
static_assert(std::string_view(PLUG_EXPORT_NAMES_READ) == kExportNameList);

// The process-wide strings go with the library.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    platform::FloatingPointDefaults fp;
    if (reason == DLL_PROCESS_DETACH) plug::ClearProcessState();
    return TRUE;
}
