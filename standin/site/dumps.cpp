// The dump server: the files under the root with HEAD, one byte range per
// request (206), Last-Modified, an optional Basic login and rate limit, and
// each file's fault mode.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>

#include "site.h"

namespace site {

namespace {

// Base64 with '=' padding: three bytes make 24 bits, cut into four sixes from the top. "a:b" gives
// "YTpi", "a:" gives "YTo=" and "a" gives "YQ=="; empty input gives an empty string.
std::string Base64(const std::string& in) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                           (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kChars[(v >> s) & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += kChars[(v >> 18) & 63];
        out += kChars[(v >> 12) & 63];
        out += i + 1 < in.size() ? kChars[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Uses gmtime_r because handlers run in parallel and gmtime shares one buffer. The English day and
// month names rely on the C locale. Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string HttpDate(time_t t) {
    char buf[64];
    struct tm tm {};
    gmtime_r(&t, &tm);
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// Sleeps in short steps; false when the server stops or the client went away.
bool Wait(int ms, httplib::DataSink& sink) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (Stopping() || !sink.is_writable()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// "bytes=A-B" / "bytes=A-" / "bytes=-N" against a file of `size` bytes.
bool ParseRange(const std::string& h, int64_t size, int64_t& from, int64_t& to) {
    // The result is inclusive. With size 1000, "bytes=900-5000" is cut to 900..999, "bytes=-200"
    // gives 800..999, "bytes=-5000" the whole file, and "bytes=1000-" fails. Lists of ranges are
    // refused. On false, from and to may already have changed.
    if (h.rfind("bytes=", 0) != 0 || h.find(',') != std::string::npos) return false;
    const std::string spec = h.substr(6);
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) return false;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    try {
        if (a.empty()) {
            const int64_t n = std::stoll(b);
            from = std::max<int64_t>(0, size - n);
            to = size - 1;
        } else {
            from = std::stoll(a);
            to = b.empty() ? size - 1 : std::min<int64_t>(std::stoll(b), size - 1);
        }
    } catch (...) {
        // stoll throws on missing digits and on overflow, so "bytes=-" ends here too.
        return false;
    }
    return from <= to && from < size;
}

// Picks the fault for a request and counts the requests for each path that has one. It refers to
// the configured map and For returns pointers into it, so the map must outlive this object and
// stay unchanged.
class FaultBook {
  public:
    explicit FaultBook(const std::map<std::string, Fault>& faults) : faults_(faults) {}
    // The fault that applies to this request for `path`, if any.
    const Fault* For(const std::string& path) {
        auto it = faults_.find(path);
        if (it == faults_.end()) return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        // The count before this request: 0 the first time, so a `once` fault hits that request and
        // later ones are served normally.
        const int n = seen_[path]++;
        if (it->second.once && n > 0) return nullptr;
        return &it->second;
    }

  private:
    const std::map<std::string, Fault>& faults_;
    std::mutex mutex_;
    std::map<std::string, int> seen_;
};

}  // namespace

// Gives "no" without the header, "sent" when there is no login to compare with, else "yes" or
// "bad". It encodes the expected login rather than decoding the client's, so the match is exact,
// down to the spelling of "Basic ".
std::string CheckBasic(const httplib::Request& req, const std::string& header,
                       const std::string& login) {
    if (!req.has_header(header.c_str())) return "no";
    if (login.empty()) return "sent";
    return req.get_header_value(header.c_str()) == "Basic " + Base64(login) ? "yes" : "bad";
}

void AccessLog::Write(const httplib::Request& req, const httplib::Response& res,
                      const std::string& auth) {
    if (file_.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Opened for each line and closed before the lock is released, since locals are destroyed in
    // reverse order; lines written through this object by parallel requests stay whole.
    std::ofstream out(file_, std::ios::app);
    const std::string range = req.has_header("Range") ? req.get_header_value("Range") : "-";
    out << req.method << ' ' << req.target << " range=" << range << " auth=" << auth
        << " status=" << res.status << '\n';
}

// The handler shares ownership of the faults and the log but holds options by reference, so
// options must outlive the routes.
void AddDumpRoutes(httplib::Server& server, const Options& options) {
    auto faults = std::make_shared<FaultBook>(options.faults);
    auto log = std::make_shared<AccessLog>(options.log_file);
    auto handler = [&options, faults, log](const httplib::Request& req, httplib::Response& res) {
        // We answer ranges ourselves (the fault modes need to), so the
        // library's own range handling is given nothing to do.
        const_cast<httplib::Request&>(req).ranges.clear();
        const std::string auth = CheckBasic(req, "Authorization", options.login);
        const std::string rel = req.path;
        // Logs on every return path. It is declared after auth and so destroyed before it, which
        // keeps its reference valid.
        struct LogAtEnd {
            std::shared_ptr<AccessLog> log;
            const httplib::Request& req;
            httplib::Response& res;
            const std::string& auth;
            ~LogAtEnd() { log->Write(req, res, auth); }
        } log_at_end{log, req, res, auth};

        if (!options.login.empty() && auth != "yes") {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"plugsite\"");
            res.set_content("login required\n", "text/plain");
            return;
        }
        // The path is appended to the root below, so any ".." is refused, even within a name such
        // as a..b. This and the login check precede the fault lookup, so requests refused here do
        // not use up a `once` fault.
        if (rel.find("..") != std::string::npos || rel.find('\\') != std::string::npos) {
            res.status = 403;
            return;
        }
        const Fault* fault = faults->For(rel);
        const std::string mode = fault ? fault->mode : "";
        if (mode == "404" || mode == "500") {
            res.status = std::stoi(mode);
            res.set_content("fault " + mode + "\n", "text/plain");
            return;
        }
        if (mode == "html") {
            res.status = 200;
            res.set_content("<html><body><form>Login</form></body></html>\n", "text/html");
            return;
        }
        if (mode == "redirect") {
            res.status = 302;
            res.set_header("Location", fault->arg);
            return;
        }
        if (mode == "endless") {
            // No length, and a body that never ends (until the client leaves).
            res.status = 200;
            res.set_chunked_content_provider("application/octet-stream",
                                             [](size_t, httplib::DataSink& sink) {
                                                 if (Stopping() || !sink.is_writable())
                                                     return false;
                                                 static const std::string kZeros(256 * 1024, '\0');
                                                 return sink.write(kZeros.data(), kZeros.size());
                                             });
            return;
        }
        const std::string file = options.root + rel;
        struct stat st {};
        if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        const int64_t size = st.st_size;
        int64_t from = 0, to = size - 1;
        res.status = 200;
        // In norange mode the header is ignored and the whole file goes out with 200, so a
        // resuming client must check the status before appending.
        if (req.has_header("Range") && mode != "norange") {
            if (!ParseRange(req.get_header_value("Range"), size, from, to)) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(to) + "/" + std::to_string(size));
        }
        if (mode != "norange") res.set_header("Accept-Ranges", "bytes");
        res.set_header("Last-Modified", HttpDate(st.st_mtime));
        const int64_t length = to - from + 1;
        // The bytes really sent: all of them, half (drop), or fewer than announced.
        int64_t send = length;
        int64_t announced = length;
        // For 1000 bytes, drop announces 1000 and sends 500, while badlength announces 2000 and
        // sends 1000.
        if (mode == "drop") send = length / 2;
        if (mode == "badlength") announced = length + 1000;
        const int64_t rate = options.rate;
        // The provider runs after the handler has returned, so it shares ownership of the open
        // file and copies the other values it needs.
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        auto start = std::chrono::steady_clock::now();
        res.set_content_provider(
            static_cast<size_t>(announced), "application/octet-stream",
            [in, from, send, mode, rate, start](size_t offset, size_t, httplib::DataSink& sink) {
                if (mode == "stall") {
                    Wait(600000, sink);
                    return false;
                }
                if (static_cast<int64_t>(offset) >= send) return false;  // drop, badlength
                size_t chunk = 256 * 1024;
                if (mode == "trickle") {
                    chunk = 16;
                    if (!Wait(500, sink)) return false;
                }
                if (rate > 0) {
                    // About a twentieth of a second's bytes at a time, and at least 1: a rate of
                    // 100000 gives pieces of 5000.
                    chunk = std::min<size_t>(chunk,
                                             static_cast<size_t>(std::max<int64_t>(rate / 20, 1)));
                    // Counted from the start of the transfer, so that sleeping errors do not add
                    // up: at 100000 bytes a second, offset 50000 is due after 500 ms.
                    const auto due = start + std::chrono::microseconds(
                                                 static_cast<int64_t>(offset) * 1000000 / rate);
                    while (std::chrono::steady_clock::now() < due) {
                        if (Stopping() || !sink.is_writable()) return false;
                        std::this_thread::sleep_until(std::min(
                            due, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
                    }
                }
                chunk = static_cast<size_t>(
                    std::min<int64_t>(chunk, send - static_cast<int64_t>(offset)));
                std::string buf(chunk, '\0');
                // The offset counts from the start of the requested range, hence the added from.
                in->seekg(from + static_cast<int64_t>(offset));
                in->read(buf.data(), static_cast<std::streamsize>(chunk));
                // A short read, as when the file shrank after stat, ends the transfer instead of
                // sending the buffer's zeros as data.
                if (in->gcount() != static_cast<std::streamsize>(chunk)) return false;
                return sink.write(buf.data(), chunk);
            });
    };
    // httplib takes the first pattern that matches, so more specific GET routes must be added
    // before this one. HEAD requests come here too.
    server.Get("/.*", handler);
}

}  // namespace site
