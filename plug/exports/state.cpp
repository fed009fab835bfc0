/*
 * Holds both strings as function-local statics, each built on first use and returned by reference.
 */
#include "plug/exports/state.h"

namespace plug {

std::string& LibBaseName() {
    static std::string v;
    return v;
}
std::string& LibIniName() {
    static std::string v;
    return v;
}

void ClearProcessState() {
    LibBaseName().clear();
    LibIniName().clear();
}

}  // namespace plug
