// The web site's side of a book's download address: the login form
// (POST /user/login with the fields name, pass, persistent_login=1 and
// form_id=user_login, which sets a session cookie) and the book request
// (POST or GET /b/ID/get), which redirects a logged-in client to the book's
// file and any other to the login page. Options::book_fault makes the book
// request (or the login) misbehave.
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "site.h"

namespace site {

namespace {

constexpr const char* kCookie = "SESSplugsite";

// Tokens handed out at login, kept in memory and never removed, so a session lasts as long as this
// object. One mutex guards both the set and the generator, because httplib runs handlers on
// several threads.
class Sessions {
  public:
    std::string Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string token = std::to_string(random_()) + std::to_string(random_());
        tokens_.insert(token);
        return token;
    }
    // Accepts the request if one of its cookies of that name holds a known token. In "a=1;
    // SESSplugsite=42; b=2" the key is found at 5, the value starts at 18 and ends before the ';'
    // at 20, giving "42".
    bool Valid(const httplib::Request& req) {
        const std::string cookies = req.get_header_value("Cookie");
        const std::string key = std::string(kCookie) + "=";
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t at = cookies.find(key); at != std::string::npos;
             at = cookies.find(key, at + 1)) {
            // Skips a match inside a longer name, such as XSESSplugsite=42.
            if (at > 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';') continue;
            const size_t from = at + key.size();
            // With no ';' after the value, find gives npos, and the huge length makes substr run
            // to the end of the header.
            const std::string value = cookies.substr(from, cookies.find(';', from) - from);
            if (tokens_.count(value)) return true;
        }
        return false;
    }

  private:
    std::mutex mutex_;
    std::set<std::string> tokens_;
    std::mt19937_64 random_{std::random_device{}()};
};

// Waits up to `ms`, ending early when the server stops or the client left.
bool Linger(int ms, httplib::DataSink& sink) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (Stopping() || !sink.is_writable()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string Origin(const httplib::Request& req) { return "http://" + req.get_header_value("Host"); }

void LoginPage(httplib::Response& res, const std::string& note) {
    res.status = 200;
    res.set_content("<html><body><p>" + note +
                        "</p><form method=\"post\" action=\"/user/login\">"
                        "<input name=\"name\"><input name=\"pass\" type=\"password\">"
                        "<input type=\"hidden\" name=\"form_id\" value=\"user_login\">"
                        "</form></body></html>\n",
                    "text/html");
}

}  // namespace

// The handlers run after this returns: sessions and log live on through shared pointers, while
// options is held by reference and must outlive the routes. The fault is copied, so changing
// options.book_fault later has no effect.
void AddBookRoutes(httplib::Server& server, const Options& options) {
    auto sessions = std::make_shared<Sessions>();
    auto log = std::make_shared<AccessLog>(options.log_file);
    const std::string fault = options.book_fault;

    server.Post("/user/login", [&options, sessions, log, fault](const httplib::Request& req,
                                                                httplib::Response& res) {
        httplib::Params form;
        httplib::detail::parse_query_text(req.body, form);
        auto field = [&form](const char* name) {
            auto it = form.find(name);
            // A missing field becomes a control character, not an empty string: with the account
            // "bob:" an empty pass matches, but an absent one does not.
            return it == form.end() ? std::string("\x01") : it->second;
        };
        const std::string account = field("name") + ":" + field("pass");
        // The account is compared as one "name:pass" string; when none is configured, every login
        // is refused.
        const bool good = !options.account.empty() && account == options.account &&
                          field("persistent_login") == "1" && field("form_id") == "user_login";
        if (!good) {
            LoginPage(res, "Sorry, unrecognized username or password.");
        } else {
            res.status = 302;
            res.set_header("Location", Origin(req) + "/user/1");
            if (fault != "nocookie")
                res.set_header("Set-Cookie", std::string(kCookie) + "=" + sessions->Open() +
                                                 "; path=/; HttpOnly");
        }
        log->Write(req, res, good ? "form-yes" : "form-bad");
    });

    auto book = [&options, sessions, log, fault](const httplib::Request& req,
                                                 httplib::Response& res) {
        const std::string id = req.matches[1];
        const std::string self = Origin(req) + req.path;
        const bool in = sessions->Valid(req);
        // The destructor logs on every return path with the status set by then. Body providers run
        // later, so a transfer cut short does not show in the log.
        struct LogAtEnd {
            std::shared_ptr<AccessLog> log;
            const httplib::Request& req;
            httplib::Response& res;
            bool in;
            ~LogAtEnd() { log->Write(req, res, in ? "session" : "no-session"); }
        } log_at_end{log, req, res, in};

        // Tested before the faults below, so only a logged-in client meets them.
        if (!in) {
            res.status = 302;
            res.set_header("Location", Origin(req) + "/user/login?destination=b/" + id + "/get");
            return;
        }
        // A configured prefix is joined to the id as it stands, so any slash between them must be
        // part of it.
        const std::string files = options.files.empty() ? Origin(req) + "/files/" : options.files;
        std::string location = files + id + ".fb2.zip";
        if (fault == "403" || fault == "500") {
            res.status = std::stoi(fault);
            res.set_content("fault " + fault + "\n", "text/plain");
            return;
        }
        if (fault == "noredirect") {
            res.status = 200;
            res.set_content("<html><body>Book " + id + "</body></html>\n", "text/html");
            return;
        }
        // Resolved against /b/1000/get, this climbs from /b/1000/ to the root and gives
        // /files/1000.fb2.zip.
        if (fault == "relative") location = "../../files/" + id + ".fb2.zip";
        if (fault == "ftp") location = "ftp://127.0.0.1/" + id + ".fb2.zip";
        if (fault == "loop") location = self;
        // Both answer 200. Stall then sends no body for up to ten minutes (600000 ms) and gives
        // up; trickle sends a small piece after each half second and never finishes by itself.
        if (fault == "stall" || fault == "trickle") {
            res.status = 200;
            res.set_chunked_content_provider("text/html", [fault](size_t, httplib::DataSink& sink) {
                if (fault == "stall") {
                    Linger(600000, sink);
                    return false;
                }
                return Linger(500, sink) && sink.write("<p>trickle...</p>\n", 16);
            });
            return;
        }
        res.status = 302;
        res.set_header("Location", location);
        if (fault == "huge") {
            // A body far longer than anyone should read, sent as fast as it goes.
            const size_t length = size_t{1} << 30;
            res.set_content_provider(length, "text/html",
                                     [length](size_t offset, size_t, httplib::DataSink& sink) {
                                         static const std::string block(64 * 1024, 'x');
                                         if (Stopping()) return false;
                                         const size_t n = std::min(block.size(), length - offset);
                                         return sink.write(block.data(), n);
                                     });
        }
    };
    // Both methods get a copy of the handler, and the copies share one session set and one log.
    // The pattern admits only digits as the id, which goes into the URLs unescaped.
    server.Post(R"(/b/(\d+)/get)", book);
    server.Get(R"(/b/(\d+)/get)", book);
}

}  // namespace site
