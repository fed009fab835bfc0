// The exports of libplug.so in the plain C convention, one per entry of
// export_list.h: Boolean as one byte, strings as OLE strings, outputs as the
// caller's string variables. Each hands its arguments as they come to the
// boundary function of its name (boundary.h), from which no exception leaves.
#include <string_view>
#include <tuple>
#include <type_traits>

#include "platform/fpu.h"
#include "plug/exports/boundary.h"
#include "plug/exports/export_list.h"

using namespace plug::exports::abi;
namespace b = plug::exports::boundary;

namespace {

// The type of argument I of an export whose function type is F.
template <typename F>
struct Args;
template <typename R, typename... A>
struct Args<R(A...)> {
    template <std::size_t I>
    using At = std::tuple_element_t<I, std::tuple<A...>>;
};

}  // namespace

// The process-wide strings (plug/exports/state.h) are cleared on unload by their
// own destructors. A destructor function of the library must not clear them: at
// the exit of a process that never unloaded the library it runs after those
// destructors, on freed memory.

#define PLUG_POSIX_SHIM(name, result, params)                                          \
    extern "C" __attribute__((visibility("default"))) result name(                     \
        PLUG_SHIM_PARAMS(PLUG_SHIM_ARITY(params), Args<result params>::template At)) { \
        platform::FloatingPointDefaults fp;                                            \
        return b::name(PLUG_SHIM_ARGS(PLUG_SHIM_ARITY(params)));                       \
    }                                                                                  \
    static_assert(std::is_same_v<decltype(name), result params>);
PLUG_EXPORTS(PLUG_POSIX_SHIM)

// The names in libplug.map are the list's.
static_assert(std::string_view(PLUG_EXPORT_NAMES_READ) == kExportNameList);
