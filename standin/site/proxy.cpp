// The proxy mode: a forward HTTP proxy for absolute-address requests
// ("GET http://host:port/path"; HEAD and POST too, with the cookies), with an optional Basic proxy
// login, enough for the import's proxy settings to be tried over real HTTP.
#include "site.h"

namespace site {

// Registers one catch-all handler that checks the proxy login, splits the absolute target into
// origin and path, repeats the request there through a new client, and copies the status, chosen
// headers and body back. Refused and failed requests reach the access log too. The handler holds a
// reference to options, so options must outlive the server's use of these routes.
void AddProxyRoutes(httplib::Server& server, const Options& options) {
    auto log = std::make_shared<AccessLog>(options.log_file);
    auto handler = [&options, log](const httplib::Request& req, httplib::Response& res) {
        const std::string auth = CheckBasic(req, "Proxy-Authorization", options.login);
        // Stays in force when the client gets no answer from the origin; the other paths overwrite
        // it.
        res.status = 502;
        if (!options.login.empty() && auth != "yes") {
            res.status = 407;
            res.set_header("Proxy-Authenticate", "Basic realm=\"plugsite proxy\"");
        } else if (req.target.rfind("http://", 0) != 0) {
            res.status = 400;
        } else {
            const size_t slash = req.target.find('/', 7);
            const std::string origin = req.target.substr(0, slash);
            const std::string path = slash == std::string::npos ? "/" : req.target.substr(slash);
            httplib::Client client(origin);
            httplib::Headers headers;
            for (const char* h : {"Range", "Authorization", "User-Agent", "Cookie", "Accept"})
                if (req.has_header(h)) headers.emplace(h, req.get_header_value(h));
            const std::string body_type = req.get_header_value("Content-Type");
            auto answer = req.method == "HEAD" ? client.Head(path.c_str(), headers)
                          : req.method == "POST"
                              ? client.Post(path.c_str(), headers, req.body, body_type.c_str())
                              : client.Get(path.c_str(), headers);
            if (answer) {
                res.status = answer->status;
                for (const char* h : {"Content-Range", "Last-Modified", "Accept-Ranges",
                                      "WWW-Authenticate", "Location", "Set-Cookie"})
                    if (answer->has_header(h)) res.set_header(h, answer->get_header_value(h));
                const std::string type = answer->has_header("Content-Type")
                                             ? answer->get_header_value("Content-Type")
                                             : "application/octet-stream";
                // A HEAD answer has no body, so set_content would announce a length of 0. The
                // provider is there to carry the origin's length and yields no bytes.
                if (req.method == "HEAD" && answer->has_header("Content-Length")) {
                    const size_t length = std::stoull(answer->get_header_value("Content-Length"));
                    res.set_content_provider(
                        length, type.c_str(),
                        [](size_t, size_t, httplib::DataSink&) { return false; });
                } else {
                    res.set_content(answer->body, type.c_str());
                }
            }
        }
        log->Write(req, res, auth);
    };
    // httplib routes HEAD to Get handlers too, hence the method checks above.
    server.Get(".*", handler);
    server.Post(".*", handler);
}

}  // namespace site
