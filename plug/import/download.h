#pragma once
// Downloading one dump file: parallel byte ranges over several connections,
// tries that resume what was already received, and the date request (HEAD,
// Last-Modified).
//
//   plug::import::DownloadOptions o;
//   o.connections = net.thread; o.tries = net.trycount; ...
//   long code = 0;
//   const run::Outcome r = plug::import::DownloadFile(base + EncodePathSegment(g),
//       tmp + g + ".dnl", o, [&](const plug::net::Progress& p) { ... }, &code);
//   if (!r.done()) ... r.message, code (the file may be left partial: the caller removes it) ...
#include <ctime>
#include <functional>
#include <string>

#include "plug/net/http.h"
#include "plug/run/run.h"

namespace plug::import {

struct DownloadOptions {
    int connections = 1;  // parallel ranges of the one file, 1 to 10
    int tries = 5;
    int reconnect_after_ms = 5000;
    net::HttpOptions http;
    // Asked as the file grows (every few MB written): a non-empty answer ends
    // the download at once, failed with that message, without another try
    // (the disk's room, an endless transfer).
    std::function<std::string()> guard;
    // Handed the file's bytes from its start, in order, as they are written,
    // with the file's length where the server gave it (-1 when not): with
    // several connections, the first range's bytes only. A call at offset 0
    // after others means the file is being fetched again from its start.
    std::function<void(int64_t offset, const char* data, size_t size, int64_t length)> stream;
};

// Called at most four times a second, and once more at the end of a success.
using ProgressFn = std::function<void(const net::Progress&)>;

// The smallest part worth a connection of its own.
inline constexpr int64_t kMinPartSize = 64 * 1024;

// Downloads `url` into `file` (created or replaced). With several connections
// the length is asked first (HEAD) and the file is fetched as that many ranges;
// a server that gives no length or ignores ranges gets one connection. Each try
// after the first waits reconnect_after_ms and asks only for what is missing. A
// 4xx answer (but 408 and 429) or an HTML page ends the download at once.
// The outcome's message for the log never holds a credential; `code`, when
// set, gets the last failed transfer's HTTP status or curl's code (0 when
// none failed).
run::Outcome DownloadFile(const std::string& url, const std::string& file,
                          const DownloadOptions& options, const ProgressFn& progress = {},
                          long* code = nullptr);

// HEAD request for the file's Last-Modified, `tries` times at most: done
// with `modified` (UTC seconds) set, else `modified` is -1.
run::Outcome RequestFileDate(const std::string& url, const net::HttpOptions& http, time_t& modified,
                             int tries = 3, int reconnect_after_ms = 5000);

}  // namespace plug::import
