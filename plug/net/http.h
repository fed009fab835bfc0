#pragma once
// HTTP on libcurl for the plug-in: owners of the curl handles, the connection
// options every request shares (time-outs, proxy, login, TLS checks, a cancel
// flag, an idle hook for the dialog's message pump), and a loop that runs any
// number of transfers at once on one multi handle, ending a transfer that stalls
// or trickles and all of them on cancel. A transfer may also post a form, keep
// its cookies in a jar for the next one, and take a redirect as its answer
// (Transfer::follow_redirects = false, the target in outcome.location).
//
//   plug::net::HttpOptions o;
//   o.login = "reader"; o.password = "secret";
//   o.cancel = &cancel;                    // a run::CancelToken: ends within 100 ms
//   plug::net::Transfer t(url);
//   t.method = plug::net::Method::kHead;
//   plug::net::RunTransfers({&t}, o);
//   if (t.outcome.ok()) ... t.outcome.filetime ...
//
// Credentials never appear in an error text: they travel in their own options,
// never inside an address, and the texts are built from curl's codes and the
// server's status.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plug/run/run.h"

namespace plug::net {

// curl_global_init, once per process, thread-safe; every handle maker calls it.
void GlobalInit();

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, EasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, MultiDeleter>;

// Throws std::runtime_error when curl cannot make a handle (out of memory).
CurlEasy MakeEasy();
CurlMulti MakeMulti();

// A header list that owns its nodes.
class CurlSlist {
  public:
    void Append(const std::string& line);
    curl_slist* get() const { return list_.get(); }

  private:
    std::unique_ptr<curl_slist, SlistDeleter> list_;
};

struct Proxy {
    bool enabled = false;  // off: no proxy at all, the environment's included
    std::string host;      // "proxy.example" or "http://proxy.example"
    int port = 0;          // 0: the host text's own or curl's default
    std::string login, password;
};

struct Progress {
    int64_t received = 0;      // bytes of the file we hold, resumed ones included
    int64_t total = -1;        // -1 when the server gave no length
    double speed = 0;          // bytes per second, over the last seconds
    int64_t remaining_s = -1;  // -1 when unknown
};

// Cookies kept between the transfers that share it (a login and the request
// after it). The transfers must run one at a time or on one thread.
class CookieJar {
  public:
    CookieJar();
    CURLSH* get() const { return share_.get(); }

  private:
    struct ShareDeleter {
        void operator()(CURLSH* s) const { curl_share_cleanup(s); }
    };
    std::unique_ptr<CURLSH, ShareDeleter> share_;
};

struct HttpOptions {
    int connect_timeout_ms = 10000;
    // A transfer that receives nothing for this long ends as stalled; one that
    // receives less than min_bytes_per_window in any such window ends as too slow.
    int stall_timeout_ms = 10000;
    int64_t min_bytes_per_window = 1024;
    int port = 0;                 // > 0: replaces the address's port
    std::string login, password;  // Basic login, sent only to the address's own host
    Proxy proxy;
    std::string user_agent = "Mozilla/4.0 (compatible; plug)";
    // Certificates to trust instead of the system's (empty: the system's store on
    // Windows, its CA bundle elsewhere). The peer and its host name are always checked.
    std::string ca_file;
    int max_redirects = 5;
    CookieJar* cookies = nullptr;  // set: cookies are kept in it and sent back
    // Set from another thread or from `idle`: every transfer ends within 100 ms.
    const run::CancelToken* cancel = nullptr;
    // Called about every 50 ms while transfers run or a pause lasts (the dialog
    // pumps its messages here).
    std::function<void()> idle;

    bool Cancelled() const { return cancel && cancel->Cancelled(); }
};

enum class Method { kGet, kHead, kPost };

// How one transfer ended.
struct TransferStatus {
    CURLcode code = CURLE_OK;
    long status = 0;  // the final HTTP status, 0 when none came
    bool cancelled = false;
    bool stalled = false;         // nothing for stall_timeout_ms
    bool too_slow = false;        // trickled below min_bytes_per_window
    bool ranges_ignored = false;  // a range was asked and the whole file came (200)
    bool web_page = false;        // a file was asked and an HTML page came
    bool overrun = false;         // more data than the range or the length announced
    bool body_cut = false;        // ended on purpose after Transfer::max_body bytes
    int64_t content_length = -1;  // of the final response's body, -1 when not given
    time_t filetime = -1;         // Last-Modified, -1 when not given
    std::string location;         // the last response's Location header, as sent
    std::string error;            // text for the log, "" when ok()

    bool ok() const { return error.empty(); }
    // An answer that another try will not change (a 4xx but 408 and 429, an HTML page).
    bool Permanent() const;
    // The numeric code shown beside the text: the HTTP status, or curl's code.
    long Code() const;
};

// One request. The body goes to `sink` (false from it ends the transfer as a
// write error), or is dropped when no sink is set.
class Transfer {
  public:
    explicit Transfer(std::string address) : url(std::move(address)) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    std::string url;
    Method method = Method::kGet;
    int64_t range_from = -1;  // >= 0: ask for bytes from here
    int64_t range_to = -1;    // >= 0: ... up to and including here
    bool refuse_web_page = false;
    std::string post_body;             // kPost: sent as it stands
    std::vector<std::string> headers;  // more request header lines ("Accept: text/html")
    // false: a redirect is the answer (not an error); its target stays in outcome.location.
    bool follow_redirects = true;
    // >= 0: the transfer ends, as a success, after this many body bytes (a body
    // nobody reads cannot hold a call up however long it is).
    int64_t max_body = -1;
    std::function<bool(const char* data, size_t size)> sink;
    int64_t received = 0;  // body bytes handed to the sink
    TransferStatus outcome;
    // While it runs: the length the response announced, -1 when not (yet) known.
    int64_t AnnouncedLength() const;

  private:
    friend class Runner;
    CurlEasy easy_;
    CurlSlist headers_;
    std::string content_range_;
    bool checked_ = false;  // first body bytes looked at
    bool failed_in_callback_ = false;
    int64_t last_data_ms_ = 0, window_start_ms_ = 0, window_bytes_ = 0;
    char error_buf_[CURL_ERROR_SIZE] = {};
};

// Runs the transfers at the same time until each has ended, or until
// `cancel` is set (each left then ends with outcome.cancelled). `on_tick` is
// called with every loop round (about every 50 ms). Returns false when cancelled.
bool RunTransfers(const std::vector<Transfer*>& transfers, const HttpOptions& options,
                  const std::function<void()>& on_tick = {});

// Waits `ms`, calling options.idle, ending early when cancelled; false then.
bool PauseFor(int ms, const HttpOptions& options);

// A name as one path segment of an address: everything but unreserved
// characters percent-encoded (UTF-8 bytes).
std::string EncodePathSegment(std::string_view name);

// A form field's value as application/x-www-form-urlencoded wants it (UTF-8
// bytes): unreserved characters kept, the space as "+", the rest percent-encoded.
std::string EncodeFormValue(std::string_view value);

// The parts of an absolute address, the scheme and host lower-cased, the port
// the scheme's default when the address names none.
struct UrlParts {
    std::string scheme, host, path;
    int port = 0;
};
// nullopt when `url` is no absolute address with a scheme and a host.
std::optional<UrlParts> ParseUrl(const std::string& url);
// `reference` (a redirect's Location, say) resolved against the absolute
// address `base`; nullopt when that gives no address.
std::optional<std::string> ResolveUrl(const std::string& base, const std::string& reference);
// Whether `text` starts with a scheme ("name:"), so is no relative reference.
bool HasScheme(std::string_view text);

// One line of a response's head as a transfer reads it: the status line that
// starts a response (a redirect's or a 100's is followed by another), the
// Location, the Content-Range, or a line the transfer leaves to libcurl. The
// value is the text after the name's colon without the blanks around it and
// the line end.
struct HeaderLine {
    enum Kind { kStatus, kLocation, kContentRange, kOther } kind = kOther;
    std::string value;
};
HeaderLine ParseHeaderLine(std::string_view line);
// Whether a Content-Range value ("bytes FIRST-LAST/SIZE") answers a request for
// the bytes from `from` on.
bool RangeStartsAt(std::string_view content_range, int64_t from);

// The monotonic clock in milliseconds.
int64_t NowMs();

// Speed and remaining time as a download shows them: a moving rate over the
// last few seconds.
class RateMeter {
  public:
    void Start(int64_t bytes_so_far);
    // Adds a sample; returns the progress to show.
    Progress Sample(int64_t received, int64_t total);

  private:
    struct Point {
        int64_t ms, bytes;
    };
    std::vector<Point> points_;
};

}  // namespace plug::net
