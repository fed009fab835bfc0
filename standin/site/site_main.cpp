// plugsite --root DIR [--port N] [--login USER:PASSWORD] [--rate BYTES_PER_S]
//          [--fault PATH=MODE]... [--log FILE] [--proxy] [--tls CERT KEY]
//
// Serves the files under DIR on 127.0.0.1 and prints the port it listens on as
// its first line. PATH is a file's path below DIR ("/sql/lib.libbook.sql.gz");
// MODE is one of 404, 500, html (a web page with 200), drop (the connection
// closes halfway through the body), badlength (Content-Length 1000 bytes above
// what is sent), stall (headers, then nothing), trickle (16 bytes every half
// second), norange (Range ignored: the whole file with 200), endless (no
// length and a body of zeros that never ends) or redirect:ADDRESS (302 to ADDRESS); "once:" in
// front (once:500, once:drop) makes only the first request for the file misbehave. --rate limits
// every connection; --login asks for Basic login; --log appends a line per request (method, target,
// Range, whether the login came, status). With --proxy it is a forward HTTP proxy instead (--login
// then asks for the proxy login). --tls serves HTTPS with the certificate and key files given
// (PEM).
//
// The web site: POST /user/login takes the login form and, for the --account
// NAME:PASSWORD, sets a session cookie; POST (or GET) /b/ID/get then redirects
// to the book's file (under --files ADDRESS, or /files/ here) and, without the
// session, to the login page. --book-fault MODE: 403, 500, noredirect (a page
// with 200), loop (a redirect to the request itself), relative (a relative
// Location), ftp (an ftp:// Location), stall, trickle, huge (the redirect with
// a 1 GiB body) or nocookie (the login sets no cookie).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "site.h"

namespace site {

namespace {
std::atomic<bool> stopping{false};
httplib::Server* running_server = nullptr;

void OnSignal(int) {
    stopping = true;
    if (running_server) running_server->stop();
}

int Usage() {
    std::cerr
        << "usage: plugsite --root DIR [--port N] [--login USER:PASSWORD] [--rate BYTES_PER_S]\n"
           "                [--fault PATH=MODE]... [--log FILE] [--proxy] [--tls CERT KEY]\n";
    return 2;
}
}  // namespace

bool Stopping() { return stopping.load(); }

}  // namespace site

int main(int argc, char** argv) {
    site::Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::exit(site::Usage());
            }
            return argv[++i];
        };
        if (a == "--root") {
            o.root = value();
            while (o.root.size() > 1 && o.root.back() == '/') o.root.pop_back();
        } else if (a == "--port") {
            o.port = std::atoi(value().c_str());
        } else if (a == "--login") {
            o.login = value();
        } else if (a == "--rate") {
            o.rate = std::atoll(value().c_str());
        } else if (a == "--log") {
            o.log_file = value();
        } else if (a == "--tls") {
            o.cert = value();
            o.key = value();
        } else if (a == "--account") {
            o.account = value();
        } else if (a == "--book-fault") {
            o.book_fault = value();
        } else if (a == "--files") {
            o.files = value();
        } else if (a == "--proxy") {
            o.proxy = true;
        } else if (a == "--fault") {
            const std::string v = value();
            const size_t eq = v.find('=');
            if (eq == std::string::npos) return site::Usage();
            site::Fault f;
            f.mode = v.substr(eq + 1);
            if (f.mode.rfind("once:", 0) == 0) {
                f.once = true;
                f.mode.erase(0, 5);
            }
            if (f.mode.rfind("redirect:", 0) == 0) {
                f.arg = f.mode.substr(9);
                f.mode = "redirect";
            }
            std::string path = v.substr(0, eq);
            if (path.empty() || path[0] != '/') path = "/" + path;
            o.faults[path] = f;
        } else {
            return site::Usage();
        }
    }
    if (o.root.empty() && !o.proxy) return site::Usage();

    std::unique_ptr<httplib::Server> owner;
    if (!o.cert.empty())
        owner = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
    else
        owner = std::make_unique<httplib::Server>();
    httplib::Server& server = *owner;
    if (!server.is_valid()) {
        std::cerr << "plugsite: cannot use the certificate " << o.cert << "\n";
        return 1;
    }
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_keep_alive_max_count(1000);
    if (o.proxy) {
        site::AddProxyRoutes(server, o);
    } else {
        site::AddBookRoutes(server, o);
        site::AddDumpRoutes(server, o);
    }

    const int port = o.port > 0 ? (server.bind_to_port("127.0.0.1", o.port) ? o.port : -1)
                                : server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "plugsite: cannot listen on 127.0.0.1:" << o.port << "\n";
        return 1;
    }
    std::cout << port << std::endl;
    site::running_server = &server;
    std::signal(SIGTERM, site::OnSignal);
    std::signal(SIGINT, site::OnSignal);
    server.listen_after_bind();
    return 0;
}
