#pragma once
// The one place where values are spliced into SQL text. Everything that comes
// from outside (names from the host, titles, file names, numbers read as text)
// goes through these functions; nothing is pasted into a statement verbatim.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plug::catalogue {

class Connection;

// A value that cannot stand where it was meant to (a "number" that is not one).
class SqlValueError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// A complete string literal, quotes included, escaped for the connection's
// character set and sql_mode. It is a single-quoted literal: a double-quoted
// one turns into an identifier under ANSI_QUOTES and its escaping depends on
// NO_BACKSLASH_ESCAPES, while '...' escaped by the client library is a string
// with the same bytes in every mode. Where a statement shows name="value",
// write "name=" + SqlString(conn, value).
std::string SqlString(Connection& conn, std::string_view value);

// A string literal for a script file that is replayed later on a connection in
// the server's default mode (what mariadb-dump writes): single quotes, with
// back-slash escapes for \0, \n, \r, \, ', " and Ctrl-Z.
std::string SqlDumpString(std::string_view value);

// An identifier between back-quotes, back-quotes inside it doubled: a database
// or table name that cannot end the identifier early. Throws SqlValueError for
// an empty name or one containing a NUL character.
std::string SqlIdent(std::string_view name);
// `db`.`table`
std::string SqlTable(std::string_view database, std::string_view table);

// A decimal integer as the statement text: optional sign and digits only
// (surrounding blanks are dropped). Throws SqlValueError for anything else.
std::string SqlInt(std::string_view text);
std::string SqlInt(int64_t value);

// Whether `text` is what SqlInt accepts.
bool IsSqlInt(std::string_view text);

}  // namespace plug::catalogue
