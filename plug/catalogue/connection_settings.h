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
};

}  // namespace plug::catalogue
