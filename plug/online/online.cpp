#include "plug/online/online.h"

#include <atomic>
#include <mutex>

#include "platform/ini.h"
#include "platform/text.h"
#include "plug/config/settings.h"
#include "plug/misc/paths.h"
#include "plug/net/http.h"

namespace plug::online {

namespace {

// The running GetBookUrl's cancel flag. A call registers it on entry and
// removes it on every way out, both under the lock, so a break from another
// thread sees either a live call or none.
std::mutex running_mutex;
run::CancelToken* running_cancel = nullptr;

class Registration {
  public:
    explicit Registration(run::CancelToken& cancel) {
        std::lock_guard<std::mutex> lock(running_mutex);
        if (running_cancel) return;
        running_cancel = &cancel;
        registered_ = true;
    }
    ~Registration() {
        if (!registered_) return;
        std::lock_guard<std::mutex> lock(running_mutex);
        running_cancel = nullptr;
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    bool registered() const { return registered_; }

  private:
    bool registered_ = false;
};

bool IsNumber(const std::string& text) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// The body of both requests: the site's login form.
std::string LoginForm(const settings::Net& net) {
    using net::EncodeFormValue;
    return "name=" + EncodeFormValue(net.liblogin) + "&pass=" + EncodeFormValue(net.libpasswd) +
           "&persistent_login=1&form_id=user_login";
}

net::HttpOptions Options(const settings::Net& n) {
    net::HttpOptions o;
    const int timeout = n.timeout > 0 ? n.timeout : 1000;
    // Connecting and every silence of the server are bounded, and a body that
    // trickles in ends too, so a call always ends.
    o.connect_timeout_ms = timeout;
    o.stall_timeout_ms = timeout;
    o.port = n.libport;
    if (n.enable_proxylib) {
        o.proxy.enabled = true;
        o.proxy.host = n.proxyurl;
        o.proxy.port = n.proxyport;
        o.proxy.login = n.proxylogin;
        o.proxy.password = n.proxypasswd;
    }
    return o;
}

// One POST of the login form; the answer's body is read up to a small limit
// and dropped.
void Post(net::Transfer& t, const std::string& form, const net::HttpOptions& o) {
    t.method = net::Method::kPost;
    t.post_body = form;
    t.headers = {"Accept: text/html, */*", "Content-Type: application/x-www-form-urlencoded"};
    t.follow_redirects = false;
    t.max_body = 64 * 1024;
    net::RunTransfers({&t}, o);
}

// Whether `target` is the site's login page: an address under the site's
// "user/" pages however the site's host is spelled (scheme, port, letter case
// and a leading "www." aside), or any address whose path holds "user/login".
// A file server's path may hold "/user/" elsewhere.
bool IsSiteLoginPage(const std::string& target, const std::string& site) {
    const auto t = net::ParseUrl(target), s = net::ParseUrl(site);
    if (!t || !s) return false;
    const std::string path = platform::AsciiLower(t->path.substr(0, t->path.find_first_of("?#")));
    if (path.find("user/login") != std::string::npos) return true;
    auto bare = [](std::string_view host) {
        return host.substr(0, 4) == "www." ? host.substr(4) : host;
    };
    if (bare(t->host) != bare(s->host)) return false;
    const std::string base = platform::AsciiLower(AddUrlSlash(s->path)) + "user/";
    return path.compare(0, base.size(), base) == 0;
}

}  // namespace

void GetBookUrl(const std::string& book_id, const std::string& ini_name, std::string& err_msg,
                std::string& url) {
    err_msg.clear();
    url.clear();
    run::CancelToken cancel;
    Registration registration(cancel);
    if (!registration.registered()) {
        err_msg = "busy: another book address request is running";
        return;
    }

    const settings::Net n =
        settings::ReadNet(platform::IniFile(ini_name), settings::NetReader::kBookUrl);
    if (n.liburl.empty()) {
        err_msg = "No web site address is set (http_liburl)";
        return;
    }
    const auto site_parts = net::ParseUrl(n.liburl);
    if (!site_parts || !IsWebScheme(site_parts->scheme)) {
        err_msg = "The web site address \"" + n.liburl + "\" is no http or https address";
        return;
    }
    if (!IsNumber(book_id)) {
        err_msg = "The book id \"" + book_id + "\" is not a number";
        return;
    }

    const std::string site = AddUrlSlash(n.liburl);
    const std::string form = LoginForm(n);
    net::CookieJar cookies;
    net::HttpOptions o = Options(n);
    o.cancel = &cancel;
    o.cookies = &cookies;

    net::Transfer login(site + "user/login");
    Post(login, form, o);
    if (login.outcome.cancelled) {
        err_msg = login.outcome.error;
        return;
    }

    const std::string book_request = site + "b/" + book_id + "/get";
    net::Transfer book(book_request);
    Post(book, form, o);
    const net::TransferStatus& answer = book.outcome;
    if (!answer.ok()) {
        err_msg = answer.error;
        return;
    }
    if (answer.status < 300 || answer.status >= 400 || answer.location.empty()) {
        err_msg = "The site answered the book request without a redirect (HTTP " +
                  std::to_string(answer.status) + ")";
        return;
    }

    // A Location with a scheme is handed on as it stands; a relative one is
    // resolved against the request.
    std::string target = answer.location;
    if (!net::HasScheme(target)) {
        const auto resolved = net::ResolveUrl(book_request, target);
        if (!resolved) {
            err_msg = "The site redirected to an unusable address";
            return;
        }
        target = *resolved;
    }
    const auto target_parts = net::ParseUrl(target);
    if (!target_parts || !IsWebScheme(target_parts->scheme)) {
        err_msg = "The site redirected to an address that is not http or https";
        return;
    }
    if (target == book_request) {
        err_msg = "The site redirected the book request back to itself";
        return;
    }
    if (IsSiteLoginPage(target, site)) {
        err_msg = "The site did not accept the login (it asked for the login page)";
        if (!login.outcome.ok()) err_msg += "; the login request failed: " + login.outcome.error;
        return;
    }
    url = target;
}

void GetBookPageUrl(const std::string& book_id, const std::string& ini_name, std::string& url) {
    url.clear();
    const settings::Net n =
        settings::ReadNet(platform::IniFile(ini_name), settings::NetReader::kBookUrl);
    if (n.liburl.empty() || !IsNumber(book_id)) return;
    // Without the slash the id would land in the host name.
    url = AddUrlSlash(n.liburl) + "b/" + book_id;
}

void BreakGetBookUrl() {
    std::lock_guard<std::mutex> lock(running_mutex);
    if (running_cancel) running_cancel->Cancel();
}

}  // namespace plug::online
