#pragma once
// A book's addresses on the library's web site.
#include <string>

namespace plug::online {

void GetBookUrl(const std::string& book_id, const std::string& ini_name, std::string& err_msg,
                std::string& url);
void GetBookPageUrl(const std::string& book_id, const std::string& ini_name, std::string& url);
void BreakGetBookUrl();

}  // namespace plug::online
