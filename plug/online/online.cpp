#include "plug/online/online.h"

namespace plug::online {

// Not built yet: no address is resolved.
void GetBookUrl(const std::string&, const std::string&, std::string& err_msg, std::string& url) {
    err_msg.clear();
    url.clear();
}
void GetBookPageUrl(const std::string&, const std::string&, std::string& url) { url.clear(); }
void BreakGetBookUrl() {}

}  // namespace plug::online
