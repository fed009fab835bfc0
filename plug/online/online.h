#pragma once
// A book's addresses on the library's web site.
//
//   std::string err, url;
//   plug::online::GetBookUrl("12345", ini_path, err, url);  // logs in, asks, captures
//   if (url.empty()) ... err says why ...
//   plug::online::BreakGetBookUrl();  // from another thread: the running call ends
//
// GetBookUrl posts the login form to the site's "user/login" and then the same
// form to "b/ID/get" with the login's cookies; the site answers the second with
// a redirect whose target is the book's download address. The redirect is not
// followed. One call runs at a time: a second one while one runs fails at once
// with a "busy" error. GetBookPageUrl sends nothing.
#include <string>

namespace plug::online {

// Url: the download address, or empty with ErrMsg telling why. The password of
// the settings never appears in ErrMsg.
void GetBookUrl(const std::string& book_id, const std::string& ini_name, std::string& err_msg,
                std::string& url);
// Url: the site's address + "b/" + the id; empty when either is missing or the
// id is not a number.
void GetBookPageUrl(const std::string& book_id, const std::string& ini_name, std::string& url);
// Ends a running GetBookUrl (any thread, any moment) within 100 ms, with its
// error in ErrMsg; does nothing when none runs.
void BreakGetBookUrl();

}  // namespace plug::online
