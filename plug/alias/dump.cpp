/*
 * Builds the alias dump as lines of text and writes it in three steps. saveheader truncates the
 * file while savedata and savefootter append to it, so they must run in that order, as
 * WriteAliasDump does. The line builders return text without line ends; Encode converts and ends
 * the lines, and WriteOut opens, writes and closes the file once per step, so a failure in a later
 * step leaves the earlier parts on disk. The last two functions move the downloaded dump aside and
 * back by renaming.
 */
#include "plug/alias/dump.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/run/errors.h"

namespace plug::alias {

namespace {

// The host word of header line 3; the line is a comment.
constexpr std::string_view kDumpHost = "localhost";

// The table must be a bare name without backquotes: a "db.table" would become one identifier with
// a dot in it.
std::string Quoted(const AliasDumpLayout& layout) { return "`" + layout.table + "`"; }

bool IsAscii(std::string_view s) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // pass as ASCII.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Lines in the ANSI code page, each followed by CR LF.
std::string Encode(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        // ASCII lines are copied without conversion, which spares the data line, mostly digits and
        // by far the longest when many pairs are kept.
        out += IsAscii(line) ? line : platform::EncodeCodePage(line, platform::AnsiCodePage());
        out += "\r\n";
    }
    return out;
}

void WriteOut(const std::string& fn, const std::string& bytes, bool append) {
    // Binary mode keeps the CR LF from Encode as it is; text mode on Windows would turn it into CR
    // CR LF.
    auto mode = std::ios::binary | (append ? std::ios::app : std::ios::trunc);
    std::ofstream f(platform::ToPath(fn), std::ios::out | mode);
    if (!f) {
        throw FileIoError((append ? "Cannot open file \"" : "Cannot create file \"") + fn + "\". " +
                          std::strerror(errno));
    }
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still
    // caught by the check that follows.
    f.close();
    if (!f) throw FileIoError("Cannot write to file \"" + fn + "\". " + std::strerror(errno));
}

void AppendNumber(std::string& out, long long v) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no check. It also ignores the locale, so no digit grouping can
    // get into a tuple.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

AliasDumpLayout ImportAliasLayout(std::string table) {
    // The second member must begin with the parenthesis that closes the CREATE TABLE opened in the
    // header. With "INSERT ignore" the server skips a row whose key already exists instead of
    // failing the whole statement.
    return {std::move(table), ") ENGINE=MyISAM AUTO_INCREMENT=0 DEFAULT CHARSET=utf8;",
            "INSERT ignore"};
}

std::vector<std::string> AliasHeaderLines(const AliasDumpLayout& layout) {
    const std::string t = Quoted(layout);
    // Loading these lines drops the table with its rows and creates it empty. The session settings
    // are saved in @OLD_ variables, and the table is locked with its keys disabled; the footer
    // undoes this, so header, data and footer must be loaded over one connection.
    // NO_AUTO_VALUE_ON_ZERO makes an explicit AliaseId of 0 stay 0 instead of drawing the next
    // number.
    return {
        "-- MySQL dump 10.11",
        "--",
        "-- Host: " + std::string(kDumpHost) + "    Database: library",
        "-- " + std::string(54, '-'),
        "-- Server version\t5.0.87-log",
        "",
        "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;",
        "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;",
        "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;",
        "/*!40101 SET NAMES UTF8 */;",
        "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;",
        "/*!40103 SET TIME_ZONE='+00:00' */;",
        "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;",
        "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;",
        "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;",
        "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;",
        "",
        "--",
        "-- Table structure for table " + t,
        "--",
        "",
        "DROP TABLE IF EXISTS " + t + ";",
        "/*!40101 SET @saved_cs_client     = @@character_set_client */;",
        "/*!40101 SET character_set_client = utf8 */;",
        "CREATE TABLE " + t + " (",
        "  `AliaseId` int(11) NOT NULL auto_increment,",
        "  `BadId` int(11) NOT NULL default '0',",
        "  `GoodId` int(11) NOT NULL default '0',",
        "  PRIMARY KEY  (`AliaseId`),",
        "  KEY `u` (`BadId`,`GoodId`),",
        "  KEY `BadId` (`BadId`),",
        "  KEY `GoodId` (`GoodId`)",
        layout.line33,
        "/*!40101 SET character_set_client = @saved_cs_client */;",
        "",
        "--",
        "-- Dumping data for table " + t,
        "--",
        "LOCK TABLES " + t + " WRITE;",
        "/*!40000 ALTER TABLE " + t + " DISABLE KEYS */;",
    };
}

std::vector<std::string> AliasFooterLines(const AliasDumpLayout& layout) {
    // ENABLE KEYS rebuilds the non-unique indexes that the header switched off, while the table is
    // still locked. The closing line is fixed text, not the time of writing, so the same layout
    // and pairs give the same file.
    return {
        "/*!40000 ALTER TABLE " + Quoted(layout) + " ENABLE KEYS */;",
        "UNLOCK TABLES;",
        "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;",
        "",
        "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;",
        "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;",
        "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;",
        "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;",
        "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;",
        "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;",
        "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;",
        "",
        "-- Dump completed on 2010-08-31 19:50:02",
    };
}

// Pairs (position 1, bad 5, good 9) and (3, 7, 9) with the import's default layout give: INSERT
// ignore INTO `svauthoraliase` VALUES (1,5,9),(3,7,9); All pairs go into one statement, so the
// server's max_allowed_packet limits how many can be loaded.
std::string AliasDataLine(const AliasDumpLayout& layout, const std::vector<AliasTuple>& kept) {
    std::string line = layout.insert_op + " INTO " + Quoted(layout);
    if (kept.empty()) return line + " SELECT 0,0,0 FROM DUAL WHERE 0;";
    // The 8 is the length of " VALUES "; 24 per tuple is an estimate that fits three six-digit
    // numbers (23 characters with punctuation). Longer tuples only make the string grow.
    line.reserve(line.size() + 8 + kept.size() * 24);
    line += " VALUES ";
    for (std::size_t k = 0; k < kept.size(); ++k) {
        line += k == 0 ? "(" : ",(";
        AppendNumber(line, static_cast<long long>(kept[k].position));
        line += ',';
        AppendNumber(line, kept[k].bad_id);
        line += ',';
        AppendNumber(line, kept[k].good_id);
        line += ')';
    }
    line += ';';
    return line;
}

void saveheader(const std::string& fn, const AliasDumpLayout& layout) {
    WriteOut(fn, Encode(AliasHeaderLines(layout)), false);
}

void savedata(const std::string& fn, const AliasDumpLayout& layout,
              const std::vector<AliasTuple>& kept) {
    WriteOut(fn, Encode({AliasDataLine(layout, kept)}), true);
}

void savefootter(const std::string& fn, const AliasDumpLayout& layout) {
    WriteOut(fn, Encode(AliasFooterLines(layout)), true);
}

void WriteAliasDump(const std::string& fn, const AliasDumpLayout& layout,
                    const std::vector<AliasTuple>& kept) {
    saveheader(fn, layout);
    savedata(fn, layout, kept);
    savefootter(fn, layout);
}

// With the texts "Passes" and "Replaced", 3 passes and 12 replacements give "Passes: 3 -
// Replaced:12"; only the first colon is followed by a space.
std::string AliasCounterLine(std::string_view passes_text, std::string_view replacements_text,
                             const AliasCounters& counters) {
    std::string line(passes_text);
    line += ": ";
    AppendNumber(line, counters.passes);
    line += " - ";
    line += replacements_text;
    line += ':';
    AppendNumber(line, counters.replacements);
    return line;
}

bool KeepDownloadedAliasDump(std::string_view sqlpath) {
    // The name is joined directly to `sqlpath`, which must therefore end with a path delimiter.
    const std::string name = std::string(sqlpath) + std::string(kAliasDumpName);
    if (!platform::FileExists(name)) return false;
    return platform::RenameNoReplace(name, std::string(sqlpath) + std::string(kAliasDumpOldName));
}

bool PutBackAliasDump(std::string_view sqlpath) {
    const std::string name = std::string(sqlpath) + std::string(kAliasDumpName);
    const std::string old = std::string(sqlpath) + std::string(kAliasDumpOldName);
    // Checked before anything is deleted, so that without a kept download the generated file
    // stays.
    if (!platform::FileExists(old)) return false;
    // The rename does not replace an existing file, so the generated one has to go first; if it is
    // still there, the rename fails and the ".old" stays under its name.
    if (platform::FileExists(name)) platform::DeleteFileAt(name);
    return platform::RenameNoReplace(old, name);
}

}  // namespace plug::alias
