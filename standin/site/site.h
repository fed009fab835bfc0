#pragma once
// plugsite's parts: each adds its routes to the one server. The dump server
// serves a folder with the misbehaviours tests ask for per file; the proxy mode
// forwards absolute-address requests to their hosts.
#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace site {

// What a file does instead of (or before) being served plainly.
struct Fault {
    std::string mode;   // 404, 500, html, drop, badlength, stall, trickle, norange, redirect
    std::string arg;    // redirect: the address to send the client to
    bool once = false;  // only the first request for the file misbehaves
};

struct Options {
    std::string root;
    int port = 0;
    std::string login;  // "user:password"; empty: no login asked
    int64_t rate = 0;   // bytes per second per connection; 0: as fast as it goes
    bool proxy = false;
    std::map<std::string, Fault> faults;  // by path below the root, "/" separated
    std::string log_file;
    std::string cert, key;  // both set: HTTPS with this certificate
    // The web site's login form and book requests (book.cpp).
    std::string account;     // "name:password" the login form accepts; empty: none
    std::string book_fault;  // what the book request does instead of its redirect
    std::string files;       // address the book redirect points below; empty: our /files/
};

// The access log: one line per request, appended to Options::log_file.
class AccessLog {
  public:
    explicit AccessLog(std::string file) : file_(std::move(file)) {}
    void Write(const httplib::Request& req, const httplib::Response& res, const std::string& auth);

  private:
    std::string file_;
    std::mutex mutex_;
};

// Whether the request carries a login in `header` (Authorization or
// Proxy-Authorization): "no" for none; "yes" or "bad" when one is asked for;
// "sent" when none is asked for.
std::string CheckBasic(const httplib::Request& req, const std::string& header,
                       const std::string& login);

// Whether the server is stopping: long waits end then.
bool Stopping();

void AddDumpRoutes(httplib::Server& server, const Options& options);
void AddProxyRoutes(httplib::Server& server, const Options& options);
void AddBookRoutes(httplib::Server& server, const Options& options);

}  // namespace site
