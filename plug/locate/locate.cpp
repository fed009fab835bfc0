#include "plug/locate/locate.h"

namespace plug::locate {

// Not built yet: every lookup answers "not found".
void FindFromLocalFile(const std::string&, const std::string&, const std::string&,
                       const std::string&, std::string& arc_name, std::string&,
                       std::string& book_name) {
    arc_name.clear();
    book_name.clear();
}
void FindAndExtractFromLocalFile(const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, std::string& out_name) {
    out_name.clear();
}
void FindFromArc(const std::string&, const std::string&, const std::string&, const std::string&,
                 std::string& arc_name, std::string& fbd_name, std::string& book_name) {
    arc_name.clear();
    fbd_name.clear();
    book_name.clear();
}
void FindAndExtractFromArc(const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&, std::string& out_name) {
    out_name.clear();
}

}  // namespace plug::locate
