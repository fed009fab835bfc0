/*
 * Performs HTTP transfers on libcurl and holds the address, header and progress routines that go
 * with them. RunTransfers gives each Transfer to a Runner, which sets up an easy handle from the
 * shared options and then drives them together in one loop on one thread. The curl callbacks check
 * the response and pass body bytes to the sink, leaving flags in the transfer's outcome; Finish
 * later turns those flags, curl's code and the HTTP status into the error text that ok() tests.
 * The options and transfers are held by reference or pointer, so both must outlive the call.
 */
#include "plug/net/http.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace plug::net {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy MakeEasy() {
    GlobalInit();
    CurlEasy e(curl_easy_init());
    if (!e) throw std::runtime_error("curl_easy_init failed");
    return e;
}

CurlMulti MakeMulti() {
    GlobalInit();
    CurlMulti m(curl_multi_init());
    if (!m) throw std::runtime_error("curl_multi_init failed");
    return m;
}

void CurlSlist::Append(const std::string& line) {
    // On failure curl returns null and leaves the old list intact, so list_ must keep owning it
    // until the result is checked.
    curl_slist* next = curl_slist_append(list_.get(), line.c_str());
    if (!next) throw std::runtime_error("curl_slist_append failed");
    // Appending to a non-empty list returns the same head; without the release, reset would free
    // the very list it is about to hold.
    list_.release();
    list_.reset(next);
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool TransferStatus::Permanent() const {
    // Tested first because a refused page usually has status 200 and curl's write error, and
    // neither of those counts as permanent below.
    if (web_page) return true;
    // A 404 is final, while 408 and 429 are passing states. A 5xx falls through to the switch,
    // where CURLE_HTTP_RETURNED_ERROR is not listed, so it may be tried again.
    if (status >= 400 && status < 500 && status != 408 && status != 429) return true;
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_LOGIN_DENIED:
        case CURLE_TOO_MANY_REDIRECTS:
            return true;
        default:
            return false;
    }
}

long TransferStatus::Code() const {
    // A 404 gives 404 and a refused HTML page its own status, 200 for example; a time-out in the
    // middle of a 200 response gives curl's 28, since the 200 would not explain the failure.
    if (status >= 300 || web_page) return status;
    return static_cast<long>(code);
}

int64_t Transfer::AnnouncedLength() const {
    curl_off_t length = -1;
    // Finish destroys the easy handle, so after the end this gives -1 and outcome.content_length
    // has the value.
    if (!easy_ ||
        curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length;
}

CookieJar::CookieJar() {
    GlobalInit();
    share_.reset(curl_share_init());
    if (!share_) throw std::runtime_error("curl_share_init failed");
    // Only cookies are shared, and no lock callbacks are set, which is why transfers that use one
    // jar must not run on two threads at once.
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

namespace {

std::string PercentEncode(std::string_view text, bool space_as_plus) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 in the shifts below: the
    // UTF-8 bytes C3 A9 become "%C3%A9". A literal "+" becomes "%2B" in both modes, so it cannot
    // be mistaken for an encoded space.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ' && space_as_plus) {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

// A "/" in the name becomes "%2F", so the name cannot split into two segments; a space becomes
// "%20", because "+" stands for a space only in form data.
std::string EncodePathSegment(std::string_view name) { return PercentEncode(name, false); }

std::string EncodeFormValue(std::string_view value) { return PercentEncode(value, true); }

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, UrlDeleter>;

CurlUrl MakeUrl() {
    GlobalInit();
    CurlUrl u(curl_url());
    if (!u) throw std::runtime_error("curl_url failed");
    return u;
}

std::optional<std::string> UrlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    // The text is allocated by curl and has to go back through curl_free, hence the copy. A part
    // that is absent and a call that fails both give nullopt.
    if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

std::string Lower(std::string text) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::optional<UrlParts> ParseUrl(const std::string& url) {
    CurlUrl u = MakeUrl();
    // The flag lets schemes that curl cannot transfer parse as well; the limit to http and https
    // is set in Runner::Add, not here.
    if (url.empty() || !HasScheme(url) ||
        curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = UrlPart(u.get(), CURLUPART_SCHEME);
    auto host = UrlPart(u.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    UrlParts p;
    p.scheme = Lower(*scheme);
    p.host = Lower(*host);
    p.path = UrlPart(u.get(), CURLUPART_PATH).value_or("/");
    // With the flag an https address that names no port gives 443. A scheme whose default curl
    // does not know gives no port, which becomes 0.
    const auto port = UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    p.port = port ? std::atoi(port->c_str()) : 0;
    return p;
}

std::optional<std::string> ResolveUrl(const std::string& base, const std::string& reference) {
    CurlUrl u = MakeUrl();
    // Setting a URL on a handle that already holds one resolves it against the first, so the order
    // of the two calls matters: base path /x/y with reference "z" gives /x/z, and with "/z" gives
    // /z. The base must have a scheme curl supports; the reference need not.
    if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK)
        return std::nullopt;
    return UrlPart(u.get(), CURLUPART_URL);
}

bool HasScheme(std::string_view text) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !alpha(text[0])) return false;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return true;
        // A "/" before the first colon ends the scan, so the relative reference "dir/a:b" has no
        // scheme.
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

bool PauseFor(int ms, const HttpOptions& options) {
    const int64_t end = NowMs() + ms;
    while (!options.Cancelled()) {
        if (options.idle) options.idle();
        // Asked again because idle may itself have set the token.
        if (options.Cancelled()) break;
        const int64_t left = end - NowMs();
        if (left <= 0) return true;
        // Sleeps in steps of at most 20 ms so that a cancel is noticed soon: a pause of 50 ms
        // sleeps about 20, 20 and 10. With `ms` at 0 or below, idle runs once and the pause ends
        // without sleeping.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 20)));
    }
    return false;
}

void RateMeter::Start(int64_t bytes_so_far) {
    // The bytes already held become the baseline, so the resumed part of a file does not count as
    // speed.
    points_.clear();
    points_.push_back({NowMs(), bytes_so_far});
}

Progress RateMeter::Sample(int64_t received, int64_t total) {
    const int64_t now = NowMs();
    // Without a Start the first sample is its own baseline: the time difference is 0 and the speed
    // stays 0.
    if (points_.empty()) points_.push_back({now, received});
    points_.push_back({now, received});
    // Keep about five seconds of history.
    while (points_.size() > 2 && now - points_[1].ms >= 5000) points_.erase(points_.begin());
    Progress p;
    p.received = received;
    p.total = total;
    // The oldest point kept is the newest one at least five seconds old, once there is one. With
    // samples at 0, 3000, 6000 and 9000 ms, the last call drops the point at 0 and measures from
    // 3000, so 600000 bytes gained since then give 100000 bytes per second.
    const Point& first = points_.front();
    const int64_t dt = now - first.ms;
    if (dt > 0)
        p.speed = static_cast<double>(received - first.bytes) * 1000.0 / static_cast<double>(dt);
    if (total >= 0 && received >= total) {
        p.remaining_s = 0;
    } else if (total >= 0 && p.speed > 0) {
        // Rounds to the nearest second: 600 bytes left at 250 per second is 2.4, shown as 2. With
        // no speed yet the field keeps its -1.
        p.remaining_s = static_cast<int64_t>(static_cast<double>(total - received) / p.speed + 0.5);
    }
    return p;
}

namespace {

// Removes the credentials from a text meant for the log.
std::string Scrub(std::string text, const HttpOptions& o) {
    for (const std::string* secret : {&o.password, &o.proxy.password, &o.login, &o.proxy.login}) {
        // Replacing one or two letters everywhere would garble the message. The test also keeps
        // out an empty text, which find would report at 0 for ever.
        if (secret->size() < 3) continue;
        for (size_t at; (at = text.find(*secret)) != std::string::npos;)
            text.replace(at, secret->size(), "***");
    }
    return text;
}

// Only `text` is folded, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// A header's value without the blanks around it and the line end.
std::string Trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() &&
           (v.back() == '\n' || v.back() == '\r' || v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return std::string(v);
}

}  // namespace

HeaderLine ParseHeaderLine(std::string_view line) {
    HeaderLine h;
    if (StartsWithNoCase(line, "http/")) {
        h.kind = HeaderLine::kStatus;
    } else if (StartsWithNoCase(line, "location:")) {
        h.kind = HeaderLine::kLocation;
        // 9 is the length of "location:", as 14 below is that of "content-range:"; a changed
        // prefix needs its number changed too.
        h.value = Trimmed(line.substr(9));
    } else if (StartsWithNoCase(line, "content-range:")) {
        h.kind = HeaderLine::kContentRange;
        h.value = Trimmed(line.substr(14));
    }
    return h;
}

bool RangeStartsAt(std::string_view content_range, int64_t from) {
    // The closing "-" makes the number match whole: a request from 50 expects "bytes 50-", which
    // "bytes 500-999/2000" does not start with.
    const std::string expect = "bytes " + std::to_string(from) + "-";
    return content_range.substr(0, expect.size()) == expect;
}

// Owns the multi handle of one RunTransfers call and the curl callbacks.
class Runner {
  public:
    explicit Runner(const HttpOptions& o) : o_(o), multi_(MakeMulti()) {}
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    ~Runner() {
        // Transfers are still listed here only when an exception left Add or Run early. Their easy
        // handles belong to the Transfer objects and outlive multi_, so they are detached before
        // it is cleaned up.
        for (Transfer* t : active_) curl_multi_remove_handle(multi_.get(), t->easy_.get());
    }

    void Add(Transfer& t) {
        // Clears what an earlier run left behind, so a Transfer can be run again; the request
        // fields set by the caller stay.
        t.outcome = TransferStatus{};
        t.received = 0;
        t.checked_ = false;
        t.failed_in_callback_ = false;
        t.content_range_.clear();
        t.error_buf_[0] = 0;
        // The stall clock starts here, so connecting and waiting for the first byte count towards
        // stall_timeout_ms.
        t.last_data_ms_ = t.window_start_ms_ = NowMs();
        t.window_bytes_ = 0;
        t.easy_ = MakeEasy();
        t.headers_ = CurlSlist{};
        CURL* e = t.easy_.get();
        curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
        // Lets Run get from the easy handle in a curl message back to its Transfer.
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        // Keeps curl from using signals for its time-outs, which a program with several threads
        // needs.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buf_);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o_.connect_timeout_ms));
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Without this limit on redirects, a server could send the transfer on to another
        // protocol.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t.follow_redirects ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(o_.max_redirects));
        // The login goes to the address's own host only, never to where a redirect leads.
        curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!o_.ca_file.empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, o_.ca_file.c_str());
        } else {
#ifdef _WIN32
            curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
        }
        // A status of 400 or more ends the transfer with CURLE_HTTP_RETURNED_ERROR, so the body of
        // an error page does not reach the sink.
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
        // Needed for Finish to read the file time; curl does not collect it otherwise.
        curl_easy_setopt(e, CURLOPT_FILETIME, 1L);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, o_.user_agent.c_str());
        if (o_.port > 0) curl_easy_setopt(e, CURLOPT_PORT, static_cast<long>(o_.port));
        if (!o_.login.empty() || !o_.password.empty()) {
            curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(e, CURLOPT_USERNAME, o_.login.c_str());
            curl_easy_setopt(e, CURLOPT_PASSWORD, o_.password.c_str());
        }
        if (o_.proxy.enabled && !o_.proxy.host.empty()) {
            curl_easy_setopt(e, CURLOPT_PROXY, o_.proxy.host.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
            if (o_.proxy.port > 0)
                curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(o_.proxy.port));
            if (!o_.proxy.login.empty() || !o_.proxy.password.empty()) {
                curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
                curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, o_.proxy.login.c_str());
                curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, o_.proxy.password.c_str());
            }
        } else {
            // The empty text switches every proxy off, the environment's too.
            curl_easy_setopt(e, CURLOPT_PROXY, "");
        }
        if (t.method == Method::kHead) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        if (t.method == Method::kPost) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            // The explicit size lets a body contain zero bytes. curl does not copy the body, so
            // post_body must stay unchanged until the transfer ends.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(t.post_body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.post_body.c_str());
        }
        if (!t.headers.empty()) {
            for (const std::string& line : t.headers) t.headers_.Append(line);
            // curl keeps only the pointer, which is why the list lives in the Transfer and not in
            // a local.
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers_.get());
        }
        if (o_.cookies) {
            curl_easy_setopt(e, CURLOPT_SHARE, o_.cookies->get());
            curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // the cookie engine on, no file
        }
        if (t.range_from >= 0) {
            // 100 and 199 give "100-199", both ends included; without an end, "100-" asks for the
            // rest of the file.
            std::string range = std::to_string(t.range_from) + "-";
            if (t.range_to >= 0) range += std::to_string(t.range_to);
            curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
        }
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Runner::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Runner::OnData);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_multi_add_handle(multi_.get(), e);
        active_.push_back(&t);
    }

    bool Run(const std::function<void()>& on_tick) {
        int running = 0;
        while (!active_.empty()) {
            curl_multi_perform(multi_.get(), &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
                // Finish takes the result by value, before removing the handle makes the message
                // invalid.
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
                Finish(*t, msg->data.result);
            }
            // Leaves before the cancel test, so transfers that ended in this round keep their own
            // results; the return value still reports a cancel.
            if (active_.empty()) break;
            if (o_.Cancelled()) {
                // Iterates over a copy because Finish erases from active_.
                for (Transfer* t : std::vector<Transfer*>(active_)) {
                    t->outcome.cancelled = true;
                    Finish(*t, CURLE_ABORTED_BY_CALLBACK);
                }
                return false;
            }
            CheckSpeed();
            if (on_tick) on_tick();
            if (o_.idle) o_.idle();
            // Skips the wait, so the next round ends the remaining transfers at once.
            if (o_.Cancelled()) continue;
            // Returns early on network activity; the 50 ms limit sets how long a quiet connection
            // can delay the cancel, speed and idle steps.
            curl_multi_poll(multi_.get(), nullptr, 0, 50, nullptr);
        }
        return !o_.Cancelled();
    }

  private:
    void CheckSpeed() {
        const int64_t now = NowMs();
        for (Transfer* t : std::vector<Transfer*>(active_)) {
            // Two tests work together: time since anything arrived, headers included, and body
            // bytes per window. With 10000 ms and 1024 bytes, 300 bytes at 3 s and 300 more at 8 s
            // pass the first test at 10 s but fail the second with 600. A HEAD has no body, so
            // only the first applies to it.
            if (now - t->last_data_ms_ >= o_.stall_timeout_ms) {
                t->outcome.stalled = true;
            } else if (t->method != Method::kHead &&
                       now - t->window_start_ms_ >= o_.stall_timeout_ms) {
                // No body at all in a whole window is a stall, a little of it a trickle.
                if (t->window_bytes_ == 0)
                    t->outcome.stalled = true;
                else if (t->window_bytes_ < o_.min_bytes_per_window)
                    t->outcome.too_slow = true;
                t->window_start_ms_ = now;
                t->window_bytes_ = 0;
            }
            if (t->outcome.stalled || t->outcome.too_slow) Finish(*t, CURLE_OPERATION_TIMEDOUT);
        }
    }

    void Finish(Transfer& t, CURLcode code) {
        CURL* e = t.easy_.get();
        TransferStatus& o = t.outcome;
        o.code = code;
        // The getinfo calls and the error text need the live handle and the fields set before
        // them, so they come first. The handle then leaves multi_ before it is destroyed, as curl
        // requires. `t` must be in active_, or the erase at the end would get the end iterator.
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &o.status);
        curl_off_t filetime = -1;
        if (curl_easy_getinfo(e, CURLINFO_FILETIME_T, &filetime) == CURLE_OK && filetime >= 0)
            o.filetime = static_cast<time_t>(filetime);
        curl_off_t length = -1;
        if (curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            o.content_length = length;
        o.error = Scrub(ErrorText(t), o_);
        curl_multi_remove_handle(multi_.get(), e);
        t.easy_.reset();
        active_.erase(std::find(active_.begin(), active_.end(), &t));
    }

    std::string ErrorText(const Transfer& t) const {
        const TransferStatus& o = t.outcome;
        const std::string secs = std::to_string(o_.stall_timeout_ms) + " ms";
        // The flags come before curl's code because a transfer ended by us carries a generic one,
        // such as the write error that follows when OnData returns 0.
        if (o.cancelled) return "The transfer was cancelled";
        if (o.stalled) return "No data from the server for " + secs;
        if (o.too_slow)
            return "The server sent fewer than " + std::to_string(o_.min_bytes_per_window) +
                   " bytes in " + secs;
        if (o.ranges_ignored) return "The server did not send the byte range asked for";
        if (o.web_page) return "The server sent a web page instead of the file";
        if (o.overrun) return "The server sent more data than it announced";
        // An empty text is what ok() takes for success, so a body cut at max_body succeeds in
        // spite of curl's write error.
        if (o.body_cut) return {};
        // A 302 is a success when the caller asked to keep redirects. When following, a 3xx that
        // is still the final answer, such as a 304, ends with CURLE_OK and is reported as an error
        // below.
        const bool redirect_kept = !t.follow_redirects && o.status >= 300 && o.status < 400;
        if (o.code == CURLE_HTTP_RETURNED_ERROR ||
            (o.code == CURLE_OK && o.status >= 300 && !redirect_kept))
            return "The server answered HTTP " + std::to_string(o.status);
        if (o.code != CURLE_OK) {
            std::string text = curl_easy_strerror(o.code);
            if (t.error_buf_[0]) text += std::string(": ") + t.error_buf_;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            return text;
        }
        return {};
    }

    static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const size_t len = size * n;
        std::string_view line(data, len);
        // Headers hold off the stall test but do not add to window_bytes_, so a server that sends
        // nothing else still fails at the end of the window.
        t.last_data_ms_ = NowMs();
        HeaderLine h = ParseHeaderLine(line);
        if (h.kind == HeaderLine::kStatus) {
            t.content_range_.clear();  // a new response (after a redirect or 100)
            t.outcome.location.clear();
        } else if (h.kind == HeaderLine::kLocation) {
            t.outcome.location = std::move(h.value);
        } else if (h.kind == HeaderLine::kContentRange) {
            t.content_range_ = std::move(h.value);
        }
        return len;
    }

    // Any return other than `len` makes curl end the transfer with a write error; the flag set
    // before a `return 0` tells ErrorText the real reason.
    static size_t OnData(char* data, size_t size, size_t n, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const size_t len = size * n;
        CURL* e = t.easy_.get();
        // The response is judged once, at its first body bytes, when its headers are complete and
        // nothing has reached the sink.
        if (!t.checked_) {
            t.checked_ = true;
            long status = 0;
            curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
            if (t.range_from >= 0) {
                // A 206 that starts elsewhere is refused too, since its bytes would land at the
                // wrong place in the file.
                if (status != 206 || !RangeStartsAt(t.content_range_, t.range_from)) {
                    t.outcome.ranges_ignored = true;
                    return 0;
                }
            }
            if (t.refuse_web_page) {
                const char* type = nullptr;
                curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type);
                // A prefix test, so "text/html; charset=utf-8" is caught as well.
                if (type && StartsWithNoCase(type, "text/html")) {
                    t.outcome.web_page = true;
                    return 0;
                }
            }
        }
        // The chunk that would pass the limit is dropped whole: with max_body 1000, 900 received
        // and 200 arriving, the sink is left with 900.
        if (t.max_body >= 0 && t.received + static_cast<int64_t>(len) > t.max_body) {
            t.outcome.body_cut = true;
            return 0;
        }
        // Both ends of the range are included, hence the + 1: 100 to 199 allows 100 bytes.
        if (t.range_from >= 0 && t.range_to >= 0 &&
            t.received + static_cast<int64_t>(len) > t.range_to - t.range_from + 1) {
            t.outcome.overrun = true;
            return 0;
        }
        if (t.sink && !t.sink(data, len)) return 0;
        // Counted only after the sink has accepted the chunk, so a refused one is not included.
        t.received += static_cast<int64_t>(len);
        t.last_data_ms_ = NowMs();
        t.window_bytes_ += static_cast<int64_t>(len);
        return len;
    }

    const HttpOptions& o_;
    CurlMulti multi_;
    std::vector<Transfer*> active_;
};

bool RunTransfers(const std::vector<Transfer*>& transfers, const HttpOptions& options,
                  const std::function<void()>& on_tick) {
    Runner runner(options);
    // Adding only registers the transfers; the requests start with the first round of Run.
    for (Transfer* t : transfers) runner.Add(*t);
    return runner.Run(on_tick);
}

}  // namespace plug::net
