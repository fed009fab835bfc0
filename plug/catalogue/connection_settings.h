#pragma once
// Where and how a Connection reaches its server: the one description of a
// MySQL server the plug-in and the tool share (the host configuration and the
// tool's settings file both read into it).
#include <string>

namespace plug::catalogue {

struct ConnectionSettings {
    std::string server = "127.0.0.1";
    int port = 3306;
    std::string user = "root";
    std::string password;
    std::string database;  // the default database; empty for none
    // Character set of the exchange. "utf8mb4" falls back to "utf8" on servers
    // older than 5.5.3 that lack it; empty keeps the client library's default.
    std::string charset = "utf8mb4";
    // Time-outs in seconds, so that a server that vanishes ends in an error
    // instead of a hang. A read waits for one statement's answer, so it must
    // cover the longest statement a conversion script runs.
    unsigned connect_timeout = 10;
    unsigned read_timeout = 600;
    unsigned write_timeout = 60;
    // Whether the connection offers LOAD DATA LOCAL INFILE to the server (the
    // row loader's fast path). Off by default: a client that offers it lets a
    // hostile server ask for any of its files. When on, the connection never
    // opens a file for the server: it serves only the in-memory stream of the
    // Connection::ExecLocalInfile call in progress, under the name that call
    // issued, and refuses every other request.
    bool local_infile = false;
    // Whether one call may carry several statements separated by ";" (the
    // host's scripts send them so). Off for the import's and the restore's
    // connections: nothing a file holds can ever add a statement.
    bool multi_statements = true;
};

}  // namespace plug::catalogue
