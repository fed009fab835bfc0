// Sample dump sets sized and shaped like the online library's catalogue.
//
// Where each figure comes from. `--books 875000` gives a set the size of the
// real one; the generator keeps each figure below as a share or a ratio of the
// number of books, so smaller sets keep the same shape.
//
// Sourced (the published dumps' highest ids, as of this writing):
//   - libbook ids pass 875,000: `--books 875000` numbers the books from 1000 up
//     to 875,999;
//   - libgenre ids pass 1.6 million: about 1.85 genre links a book (1.6M / 875k),
//     drawn as 1 link for 28% of the books, 2 for 62%, 3 for 7%, 4 for 3%
//     (1.85 on average, about 1.62 million links at 875,000 books).
//
// Estimates (no published figure behind them):
//   - authors a book: 1 for 80% of the books, 2 for 15%, 3 to 5 for the rest;
//   - authors: a third of the number of books; series: a tenth;
//   - books in a series: 40%; translated books (libtranslator): 10%;
//   - deleted books (Deleted='1'): 12%, the set holding many versions replaced
//     by newer ones; joined books (libjoinedbooks): 2%;
//   - titles of 1 to 8 words, most of 1 to 4 with a longer tail (3.2 words on
//     average); a second title for 20% of the books; author names of a first,
//     a middle and a last name picked from short lists (the first two may be
//     empty);
//   - books with a libfilename row: 50%;
//   - ratings (librate): 2 a book; recommendations (librecs): 1 for 2 books.
#include "standin/sample/dumps.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include "plug/catalogue/sql_escape.h"

namespace sample {

namespace {

// splitmix64: small, fast and the same everywhere.
class Rng {
  public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t Next() {
        // The state moves by a fixed odd step, and the mixing below works on a copy, so the seed
        // alone decides the whole sequence. The step being odd, the state takes every 64-bit value
        // before one comes back.
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int64_t Range(int64_t lo, int64_t hi) {  // lo..hi inclusive
        // Needs lo <= hi: with hi one below lo the divisor would be 0. Range(1, 4) takes the
        // remainder by 4, which is 0 to 3, and adds 1. The plan's minimum sizes keep the callers
        // within this rule.
        return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
    // Percent(30) is true for the draws 0 to 29 out of 0 to 99. It uses up one number whatever the
    // outcome.
    bool Percent(int p) { return Range(0, 99) < p; }
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        // The list must not be empty, since its size less one is the upper bound. An entry that
        // stands in a list several times is drawn that much more often, which is how the lists
        // below set their weights.
        return v[static_cast<size_t>(Range(0, static_cast<int64_t>(v.size()) - 1))];
    }

  private:
    uint64_t s_;
};

// A value drawn from a table of shares in thousandths that add up to 1000.
struct Share {
    int64_t value;
    int64_t per_mille;
};

// Walks the table, taking each share off the draw until the rest fits. With kGenresPerBook and a
// draw of 905: 905 - 280 = 625, then 625 - 620 = 5, and 5 < 70 gives 3 genres.
int64_t Draw(Rng& r, std::span<const Share> shares) {
    int64_t x = r.Range(0, 999);
    for (const auto& s : shares) {
        if (x < s.per_mille) return s.value;
        x -= s.per_mille;
    }
    // Reached only when a table's shares add up to less than 1000; the last value then takes what
    // is left over.
    return shares.back().value;
}

// The shape figures the comment at the top gives their sources for.
constexpr Share kGenresPerBook[] = {{1, 280}, {2, 620}, {3, 70}, {4, 30}};
// Comes to 1.278 authors a book on average: 0.8 + 0.3 + 0.09 + 0.048 + 0.04.
constexpr Share kAuthorsPerBook[] = {{1, 800}, {2, 150}, {3, 30}, {4, 12}, {5, 8}};
constexpr Share kTitleWords[] = {{1, 200}, {2, 240}, {3, 190}, {4, 130},
                                 {5, 90},  {6, 70},  {7, 45},  {8, 35}};
constexpr int kSeriesPercent = 40;
constexpr int kTranslatedPercent = 10;
constexpr int kDeletedPercent = 12;
constexpr int kJoinedPercent = 2;
constexpr int kFileNamePercent = 50;
constexpr int64_t kRatingsPerBook = 2;
constexpr int64_t kBooksPerRecommendation = 2;

// The empty string at the end is a real choice, so about one author in 18 has no first name.
const std::vector<std::string_view> kFirst = {
    "Александр", "Мария", "Сергей", "Анна", "Лев",  "Фёдор", "Ольга", "Иван",    "Татьяна",
    "Михаил",    "Юрий",  "Jean",   "Anne", "José", "Søren", "Ζωή",   "Ярослав", ""};
// Three of the seven entries are empty, which leaves about 43% of the authors without a middle
// name.
const std::vector<std::string_view> kMiddle = {"Николаевич", "Сергеевна", "Петрович", "",
                                               "",           "",          "K."};
// Apostrophes, double quotes and a backslash make the escaping work, and several scripts make the
// text more than Cyrillic and Latin. No entry is empty, so every author has a last name.
const std::vector<std::string_view> kLast = {
    "Толстой",     "Достоевская", "Пушкин",     "Ахматова",     "Булгаков",   "Цветаева", "Чехов",
    "Гоголь",      "О'Генри",     "Д'Артаньян", "Шолохов",      "Müller",     "Éluard",   "Ørsted",
    "Καζαντζάκης", "村上",        "Іваненко",   "Smith \"Jr\"", "Back\\slash"};
// Holds quotes, a backslash and a tab for the same reason as the last names. No word may be empty,
// because Words relies on that to place its spaces.
const std::vector<std::string_view> kWords = {
    "Мастер",  "Маргарита", "война",      "мир",     "«Ночь»",   "день",        "Белая",
    "гвардия", "сказка",    "о",          "рыбаке",  "и",        "рыбке",       "The",
    "Dark",    "Tower",     "L'Étranger", "Öl",      "白夜",     "\"кавычки\"", "путь\\дорога",
    "Œuvres",  "Ёлка",      "Україна",    "Ангел's", "tab\there"};
const std::vector<std::string_view> kLangs = {"ru", "ru", "ru", "en", "uk", "de", "fr", "be"};
// Four of the eight entries are fb2, so about half of the books get that type.
const std::vector<std::string_view> kTypes = {"fb2", "fb2",  "fb2",  "fb2",
                                              "pdf", "djvu", "epub", "doc"};

// The views point at string literals, which live as long as the program.
struct Genre {
    std::string_view code, desc, meta;
};
// The position in this list plus one is the genre's id in both libgenre and libgenrelist.
// Reordering the list therefore changes the ids, and a new length changes what libgenre draws.
const std::vector<Genre> kGenres = {
    {"sf_history", "Альтернативная история", "Фантастика"},
    {"sf_action", "Боевая фантастика", "Фантастика"},
    {"sf_fantasy", "Фэнтези", "Фантастика"},
    {"det_classic", "Классический детектив", "Детективы и Триллеры"},
    {"det_police", "Полицейский детектив", "Детективы и Триллеры"},
    {"prose_classic", "Классическая проза", "Проза"},
    {"prose_contemporary", "Современная проза", "Проза"},
    {"poetry", "Поэзия", "Поэзия и драматургия"},
    {"dramaturgy", "Драматургия", "Поэзия и драматургия"},
    {"child_tale", "Сказка", "Детское"},
    {"sci_history", "История", "Наука, Образование"},
    {"sci_phys", "Физика", "Наука, Образование"},
    {"comp_programming", "Программирование", "Компьютеры"},
    {"adv_history", "Исторические приключения", "Приключения"},
    {"love_contemporary", "Современные любовные романы", "Любовные романы"},
    {"humor", "Юмор: прочее", "Юмор"},
    {"nonf_biography", "Биографии и Мемуары", "Документальная литература"},
    {"foreign_prose", "Зарубежная проза", "Проза"},
};

// Text as the dump program writes it inside single quotes.
void Quote(std::string& out, std::string_view s) { out += plug::catalogue::SqlDumpString(s); }

// Two draws of 16 digits each, zero-padded, make 32 digits, and the buffer has room for the
// closing null. The generator does not repeat a number within its period, so two results from the
// same generator differ, as the unique md5 key of libbook needs.
std::string Hex32(Rng& r) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(r.Next()),
                  static_cast<unsigned long long>(r.Next()));
    return buf;
}

// Takes zero or more seconds. A year here has 12 * 28 = 336 days. For 2,595,661 seconds the day is
// 30 and 3,661 seconds remain: month 30 / 28 + 1 = 2, day 30 % 28 + 1 = 3, so the result is
// 2009-02-03 01:01:01. More seconds never give an earlier date.
std::string DateTime(int64_t seconds_since_2009) {
    // Days of a simple calendar are enough here: months of 28 days keep every date valid.
    const int64_t day = seconds_since_2009 / 86400, secs = seconds_since_2009 % 86400;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(2009 + day / 336),
                  static_cast<long long>(day % 336 / 28 + 1), static_cast<long long>(day % 28 + 1),
                  static_cast<long long>(secs / 3600), static_cast<long long>(secs % 3600 / 60),
                  static_cast<long long>(secs % 60));
    return buf;
}

// Words are drawn independently and may repeat within one title. A count of 0 gives an empty
// string.
std::string Words(Rng& r, int64_t n) {
    std::string s;
    for (int64_t i = 0; i < n; ++i) {
        if (!s.empty()) s += ' ';
        s += r.Pick(kWords);
    }
    return s;
}

std::string Phrase(Rng& r, int min_words, int max_words) {
    return Words(r, r.Range(min_words, max_words));
}

// One file: the dump's head, each table's part, its tail.
class DumpFile {
  public:
    // Exactly one of the two handles is set, and the other methods choose their library by asking
    // whether gz_ is null. When opening fails the constructor throws with nothing open, so there
    // is nothing to release.
    DumpFile(const std::string& path, bool compress) {
        if (compress) {
            gz_ = gzopen(path.c_str(), "wb6");
            if (!gz_) throw std::runtime_error("cannot write " + path);
        } else {
            file_ = std::fopen(path.c_str(), "wb");
            if (!file_) throw std::runtime_error("cannot write " + path);
        }
        path_ = path;
    }
    // Matters when an exception leaves before Close. Errors of closing go unreported here, which
    // is why the normal path calls Close itself.
    ~DumpFile() {
        if (gz_) gzclose(gz_);
        if (file_) std::fclose(file_);
    }
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    void Write(std::string_view s) {
        if (s.empty()) return;
        // Both libraries return how much they took; anything other than the full length counts as
        // a failed write.
        const bool ok = gz_ ? gzwrite(gz_, s.data(), static_cast<unsigned>(s.size())) ==
                                  static_cast<int>(s.size())
                            : std::fwrite(s.data(), 1, s.size(), file_) == s.size();
        if (!ok) throw std::runtime_error("cannot write " + path_);
    }
    void Close() {
        // Closing writes out what is still buffered, so a full disk may show up only here. The
        // handles are cleared before the result is checked, so that the destructor does not close
        // them again when this throws.
        const bool ok = gz_ ? gzclose(gz_) == Z_OK : std::fclose(file_) == 0;
        gz_ = nullptr;
        file_ = nullptr;
        if (!ok) throw std::runtime_error("cannot write " + path_);
    }

  private:
    gzFile gz_ = nullptr;
    std::FILE* file_ = nullptr;
    std::string path_;
};

constexpr std::string_view kHead =
    "-- MySQL dump 10.13  Distrib 5.5.62, for debian-linux-gnu (x86_64)\n"
    "--\n"
    "-- Host: localhost    Database: library\n"
    "-- ------------------------------------------------------\n"
    "-- Server version\t5.5.62-0+deb8u1\n"
    "\n"
    "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
    "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;\n"
    "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;\n"
    "/*!40101 SET NAMES utf8 */;\n"
    "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\n"
    "/*!40103 SET TIME_ZONE='+00:00' */;\n"
    "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
    "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;\n";

// The completion date is fixed text rather than the current time, so equal options give equal SQL
// text on any day.
constexpr std::string_view kTail =
    "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"
    "\n"
    "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
    "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n"
    "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
    "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\n"
    "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\n"
    "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n"
    "\n"
    "-- Dump completed on 2024-03-01  4:00:01\n";

// The data part: extended INSERTs that the dump program starts anew before a
// line would pass its buffer of about 1 MB.
class Inserts {
  public:
    // Keeps a reference to the file, which must outlive this object. The statement's opening is
    // built once and used again for each new line.
    Inserts(DumpFile& f, std::string_view table) : f_(f), start_("INSERT INTO `") {
        start_ += table;
        start_ += "` VALUES ";
    }
    // `row` is the text between the brackets.
    void Row(const std::string& row) {
        // The 3 stands for the comma and the two brackets. The test for an empty line lets a
        // single row longer than the limit go out on a line of its own instead of flushing
        // nothing.
        if (!line_.empty() && line_.size() + row.size() + 3 > kLineLimit) Flush();
        // An empty line_ means that a new statement begins, so the first row follows the INSERT
        // opening and later ones follow a comma.
        line_ += line_.empty() ? start_ : ",";
        line_ += '(';
        line_ += row;
        line_ += ')';
    }
    // Ends the current statement and writes it. The caller must do this once more after the last
    // row, because no destructor does it and the rows still in line_ would be lost. A table
    // without rows gets no INSERT at all.
    void Flush() {
        if (line_.empty()) return;
        line_ += ";\n";
        f_.Write(line_);
        line_.clear();
    }

  private:
    static constexpr size_t kLineLimit = 1000000;
    DumpFile& f_;
    std::string start_, line_;
};

// Describes a table without producing its data: rows runs later, with the generator and output it
// is handed. The values it writes must stand in the order of the columns in create, since the
// INSERTs name no columns.
struct Table {
    std::string_view name;
    std::string create;  // the statement's body after "CREATE TABLE `name` ("
    std::function<void(Rng&, Inserts&)> rows;
};

// Sizes that follow from the number of books.
struct Plan {
    // Authors and series have no default and must be at least 1, because rows draw ids from 1 up
    // to them. DumpTables fills the fields by position, so their order matters as well.
    int64_t books, first_book = 1000, authors, series;
    bool master_id = true;  // libavtorname names an alias's main author (the current generation)
};

std::string Num(int64_t v) { return std::to_string(v); }

// Only builds the descriptions; no random number is drawn here. The row functions hold their own
// copy of the plan and may outlive the argument. The order of the tables is part of the output,
// because WriteSampleDumps derives each table's seed from its position: a table inserted in the
// middle would change the contents of those after it.
std::vector<Table> Tables(const Plan& p, bool aliases) {
    std::vector<Table> t;
    // The last id itself, not one past it. The joined-books table uses it as the upper bound of
    // its draws.
    const int64_t last_book = p.first_book + p.books - 1;
    t.push_back({"libbook",
                 "  `BookId` int(10) unsigned NOT NULL AUTO_INCREMENT,\n"
                 "  `FileSize` int(10) unsigned NOT NULL DEFAULT '0',\n"
                 "  `Time` datetime NOT NULL DEFAULT '0000-00-00 00:00:00',\n"
                 "  `Title` varchar(254) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  `Title1` varchar(254) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  `Lang` char(3) CHARACTER SET utf8 NOT NULL DEFAULT 'ru',\n"
                 "  `LangEx` smallint(5) unsigned NOT NULL DEFAULT '0',\n"
                 "  `SrcLang` char(3) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  `FileType` char(4) CHARACTER SET utf8 NOT NULL,\n"
                 "  `Encoding` varchar(32) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  `Year` smallint(6) NOT NULL DEFAULT '0',\n"
                 "  `Deleted` varchar(1) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  `Ver` varchar(8) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  `FileAuthor` varchar(64) CHARACTER SET utf8 NOT NULL,\n"
                 "  `N` int(10) unsigned NOT NULL DEFAULT '0',\n"
                 "  `keywords` varchar(255) CHARACTER SET utf8 NOT NULL,\n"
                 "  `md5` binary(32) NOT NULL,\n"
                 "  `Modified` timestamp NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP,\n"
                 "  `pmd5` char(32) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  `InfoCode` tinyint(4) NOT NULL DEFAULT '0',\n"
                 "  `Pages` int(10) unsigned NOT NULL DEFAULT '0',\n"
                 "  `Chars` int(10) unsigned NOT NULL DEFAULT '0',\n"
                 "  PRIMARY KEY (`BookId`),\n"
                 "  UNIQUE KEY `md5` (`md5`),\n"
                 "  KEY `Title` (`Title`) USING BTREE,\n"
                 "  KEY `Year` (`Year`),\n"
                 "  KEY `Deleted` (`Deleted`),\n"
                 "  KEY `FileType` (`FileType`),\n"
                 "  KEY `Lang` (`Lang`) USING BTREE,\n"
                 "  KEY `FileSize` (`FileSize`),\n"
                 "  KEY `FileAuthor` (`FileAuthor`),\n"
                 "  KEY `N` (`N`),\n"
                 "  KEY `Time` (`Time`)\n",
                 [p](Rng& r, Inserts& out) {
                     // One string is reused for all rows; the assignment at the start of each row
                     // clears the previous one.
                     std::string row;
                     for (int64_t id = p.first_book, when = 0; id < p.first_book + p.books; ++id) {
                         // The time only moves forward, by a minute to two hours a book, so a
                         // higher id also means a later Time.
                         when += r.Range(60, 7200);
                         row = Num(id) + "," + Num(r.Range(10000, 5000000)) + ",";
                         Quote(row, DateTime(when));
                         row += ',';
                         Quote(row, Words(r, Draw(r, kTitleWords)));
                         row += ',';
                         // The phrase is drawn only when the book has a second title, so the count
                         // of numbers used differs from book to book. Changing a share here
                         // therefore alters the values that follow it in this file.
                         Quote(row, r.Percent(20) ? Phrase(r, 1, 3) : "");
                         row += ',';
                         Quote(row, r.Pick(kLangs));
                         row += ",0,";
                         Quote(row, r.Percent(10) ? "en" : "");
                         row += ',';
                         Quote(row, r.Pick(kTypes));
                         row += ',';
                         Quote(row, r.Percent(30) ? "utf-8" : "");
                         // Year 0, the column's default, goes to about 30% of the books.
                         row += "," + Num(r.Percent(30) ? 0 : r.Range(1850, 2023)) + ",";
                         Quote(row, r.Percent(kDeletedPercent) ? "1" : "");
                         row += ',';
                         Quote(row, r.Percent(50) ? "1.0" : "1.1");
                         row += ',';
                         Quote(row, r.Percent(10) ? "Ego\\Alter" : "");
                         row += "," + Num(r.Range(0, 5000)) + ",";
                         // About 15% of the books have keywords, and one in ten of those gets a
                         // line break inside the text, roughly 1.5% of all books. The break has to
                         // pass through Quote like any other special character.
                         Quote(row, r.Percent(15)
                                        ? Phrase(r, 1, 4) + (r.Percent(10) ? "\nвторая строка" : "")
                                        : "");
                         row += ',';
                         Quote(row, Hex32(r));
                         row += ',';
                         // Counted from the book's own time, up to 300 days on, so Modified is
                         // never earlier than Time.
                         Quote(row, DateTime(when + r.Range(0, 86400 * 300)));
                         row += ',';
                         Quote(row, r.Percent(30) ? Hex32(r) : "");
                         row += ",0," + Num(r.Range(0, 900)) + "," + Num(r.Range(0, 2000000));
                         out.Row(row);
                     }
                 }});
    t.push_back({"libavtor",
                 "  `BookId` int(10) unsigned NOT NULL DEFAULT '0',\n"
                 "  `AvtorId` int(10) unsigned NOT NULL DEFAULT '0',\n"
                 "  `Pos` tinyint(4) NOT NULL DEFAULT '0',\n"
                 "  PRIMARY KEY (`BookId`,`AvtorId`),\n"
                 "  KEY `iav` (`AvtorId`) USING BTREE\n",
                 [p](Rng& r, Inserts& out) {
                     for (int64_t id = p.first_book; id < p.first_book + p.books; ++id) {
                         // Drawn in this order: first the number of authors, then the id of the
                         // first one. The others are the ids that follow it.
                         const int64_t n = Draw(r, kAuthorsPerBook), first = r.Range(1, p.authors);
                         // Ids wrap around at the end of the author list. With 8 authors, first =
                         // 7 and n = 3 the rows name 7, 8 and 1. The second condition stops before
                         // an id comes round again, which would break the key on book and author
                         // when there are fewer authors than links.
                         for (int64_t k = 0; k < n && k < p.authors; ++k)
                             out.Row(Num(id) + "," + Num((first - 1 + k) % p.authors + 1) + "," +
                                     Num(k));
                     }
                 }});
    // The master_id switch acts in three places that must agree: the column, its key and the value
    // at the end of each row.
    t.push_back({"libavtorname",
                 std::string("  `AvtorId` int(10) unsigned NOT NULL AUTO_INCREMENT,\n"
                             "  `FirstName` varchar(99) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                             "  `MiddleName` varchar(99) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                             "  `LastName` varchar(99) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                             "  `NickName` varchar(33) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                             "  `uid` int(11) NOT NULL DEFAULT '0',\n"
                             "  `Email` varchar(255) CHARACTER SET utf8 DEFAULT NULL,\n"
                             "  `Homepage` varchar(255) CHARACTER SET utf8 DEFAULT NULL,\n"
                             "  `Gender` char(1) CHARACTER SET utf8 NOT NULL DEFAULT '',\n") +
                     (p.master_id ? "  `MasterId` int(10) unsigned NOT NULL DEFAULT '0',\n" : "") +
                     "  PRIMARY KEY (`AvtorId`),\n"
                     "  KEY `FullName` (`LastName`,`FirstName`,`MiddleName`) USING BTREE" +
                     (p.master_id ? ",\n  KEY `MasterId` (`MasterId`)\n" : "\n"),
                 [p](Rng& r, Inserts& out) {
                     std::string row;
                     for (int64_t id = 1; id <= p.authors; ++id) {
                         row = Num(id) + ",";
                         Quote(row, r.Pick(kFirst));
                         row += ',';
                         Quote(row, r.Pick(kMiddle));
                         row += ',';
                         Quote(row, r.Pick(kLast));
                         row += ',';
                         // The id inside the nickname keeps nicknames distinct, while the names
                         // drawn above may repeat from one author to another.
                         Quote(row, r.Percent(5) ? "nick_" + Num(id) : "");
                         row += "," + Num(r.Percent(20) ? r.Range(1, 100000) : 0) + ",";
                         // NULL is written without quotes, since a quoted one would be a
                         // four-letter text. About 30% of the authors get an address instead.
                         if (r.Percent(70))
                             row += "NULL";
                         else
                             Quote(row, "a" + Num(id) + "@mail.example");
                         row += ',';
                         if (r.Percent(80))
                             row += "NULL";
                         else
                             Quote(row, "http://home.example/~" + Num(id));
                         row += ',';
                         // The nested draw splits the second half again: about 50% "m", 25% "f"
                         // and 25% empty.
                         Quote(row, r.Percent(50) ? "m" : (r.Percent(50) ? "f" : ""));
                         // An alias names its main author.
                         const int64_t master = id > 1 && r.Percent(5) ? r.Range(1, id - 1) : 0;
                         // The main author is drawn even when the column is left out, so the other
                         // columns keep their values whichever way the switch is set. Its id is
                         // lower than the alias's own, so these links cannot form a cycle, though
                         // a main author may itself be an alias; 0 means none.
                         if (p.master_id) row += "," + Num(master);
                         out.Row(row);
                     }
                 }});
    t.push_back({"libgenre",
                 "  `Id` int(10) unsigned NOT NULL AUTO_INCREMENT,\n"
                 "  `BookId` int(10) unsigned NOT NULL DEFAULT '0',\n"
                 "  `GenreId` int(10) unsigned NOT NULL DEFAULT '0',\n"
                 "  PRIMARY KEY (`Id`),\n"
                 "  UNIQUE KEY `u` (`BookId`,`GenreId`),\n"
                 "  KEY `igenre` (`GenreId`) USING BTREE\n",
                 [p](Rng& r, Inserts& out) {
                     // Numbers the links through the whole table, not within a book.
                     int64_t n = 0;
                     const int64_t g = static_cast<int64_t>(kGenres.size());
                     for (int64_t id = p.first_book; id < p.first_book + p.books; ++id) {
                         // Steps of 5 over the 18 genres keep a book's links apart.
                         const int64_t first = r.Range(1, g), count = Draw(r, kGenresPerBook);
                         // With 18 genres, first = 15 and count = 3 the ids are 15, 2 and 7. As 5
                         // and 18 share no factor, a genre would come back only after 18 steps, so
                         // the unique key on book and genre holds. A list whose length is a
                         // multiple of 5 would allow far fewer steps.
                         for (int64_t k = 0; k < count; ++k)
                             out.Row(Num(++n) + "," + Num(id) + "," +
                                     Num((first - 1 + k * 5) % g + 1));
                     }
                 }});
    t.push_back({"libgenrelist",
                 "  `GenreId` int(10) unsigned NOT NULL AUTO_INCREMENT,\n"
                 "  `GenreCode` varchar(45) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  `GenreDesc` varchar(99) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  `GenreMeta` varchar(45) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  PRIMARY KEY (`GenreId`),\n"
                 "  UNIQUE KEY `GenreCode` (`GenreCode`) USING BTREE\n",
                 [](Rng&, Inserts& out) {
                     std::string row;
                     // Draws nothing, so this table is the same for every seed. Ids count from 1
                     // to match the links in libgenre.
                     for (size_t i = 0; i < kGenres.size(); ++i) {
                         row = Num(static_cast<int64_t>(i) + 1) + ",";
                         Quote(row, kGenres[i].code);
                         row += ',';
                         Quote(row, kGenres[i].desc);
                         row += ',';
                         Quote(row, kGenres[i].meta);
                         out.Row(row);
                     }
                 }});
    t.push_back({"libseq",
                 "  `BookId` int(10) unsigned NOT NULL,\n"
                 "  `SeqId` int(10) unsigned NOT NULL,\n"
                 "  `SeqNumb` int(11) NOT NULL,\n"
                 "  `Level` tinyint(4) NOT NULL DEFAULT '0',\n"
                 "  `Type` tinyint(4) NOT NULL DEFAULT '0',\n"
                 "  PRIMARY KEY (`BookId`,`SeqId`),\n"
                 "  KEY `SeqId` (`SeqId`) USING BTREE\n",
                 [p](Rng& r, Inserts& out) {
                     // A book gets one series at most, so the key on book and series cannot clash.
                     // Books without a series have no row.
                     for (int64_t id = p.first_book; id < p.first_book + p.books; ++id)
                         if (r.Percent(kSeriesPercent))
                             out.Row(Num(id) + "," + Num(r.Range(1, p.series)) + "," +
                                     Num(r.Range(0, 30)) + ",0," + Num(r.Percent(10) ? 1 : 0));
                 }});
    t.push_back({"libseqname",
                 "  `SeqId` int(10) unsigned NOT NULL AUTO_INCREMENT,\n"
                 "  `SeqName` varchar(254) CHARACTER SET utf8 NOT NULL DEFAULT '',\n"
                 "  PRIMARY KEY (`SeqId`),\n"
                 "  KEY `SeqName` (`SeqName`) USING BTREE\n",
                 [p](Rng& r, Inserts& out) {
                     std::string row;
                     // Each id that libseq can draw gets a name, whether or not a book uses it.
                     // Two series may share a name, which the plain, non-unique key allows.
                     for (int64_t id = 1; id <= p.series; ++id) {
                         row = Num(id) + ",";
                         Quote(row, Phrase(r, 1, 4));
                         out.Row(row);
                     }
                 }});
    t.push_back({"libfilename",
                 "  `BookId` int(10) unsigned NOT NULL,\n"
                 "  `FileName` varchar(255) CHARACTER SET utf8 NOT NULL,\n"
                 "  PRIMARY KEY (`BookId`),\n"
                 "  UNIQUE KEY `FileName` (`FileName`) USING BTREE\n",
                 [p](Rng& r, Inserts& out) {
                     std::string row;
                     for (int64_t id = p.first_book; id < p.first_book + p.books; ++id) {
                         // The draw is made for each book in turn, so about half the books are
                         // skipped at random rather than in a block.
                         if (!r.Percent(kFileNamePercent)) continue;
                         row = Num(id) + ",";
                         // The book id makes the name unique even when author and word repeat, as
                         // the unique key on FileName asks: for example "Пушкин_сказка.1005.fb2".
                         // The ending is fb2 whatever type libbook drew for the book, since the
                         // two tables use separate generators. Quotes, backslashes and tabs from
                         // the word lists can end up in the name.
                         Quote(row, std::string(r.Pick(kLast)) + "_" + std::string(r.Pick(kWords)) +
                                        "." + Num(id) + ".fb2");
                         out.Row(row);
                     }
                 }});
    t.push_back({"libtranslator",
                 "  `BookId` int(10) unsigned NOT NULL DEFAULT '0',\n"
                 "  `TranslatorId` int(10) unsigned NOT NULL DEFAULT '0',\n"
                 "  `Pos` tinyint(4) NOT NULL DEFAULT '0',\n"
                 "  PRIMARY KEY (`BookId`,`TranslatorId`),\n"
                 "  KEY `iat` (`TranslatorId`) USING BTREE\n",
                 [p](Rng& r, Inserts& out) {
                     // Translators share the ids of the authors, so their names are found in
                     // libavtorname. One row a book at most, hence the fixed position 0.
                     for (int64_t id = p.first_book; id < p.first_book + p.books; ++id)
                         if (r.Percent(kTranslatedPercent))
                             out.Row(Num(id) + "," + Num(r.Range(1, p.authors)) + ",0");
                 }});
    t.push_back({"libjoinedbooks",
                 "  `Id` int(11) NOT NULL AUTO_INCREMENT,\n"
                 "  `Time` datetime NOT NULL,\n"
                 "  `BadId` int(11) NOT NULL,\n"
                 "  `GoodId` int(11) NOT NULL,\n"
                 "  `realId` int(11) NOT NULL DEFAULT '0',\n"
                 "  PRIMARY KEY (`Id`),\n"
                 "  UNIQUE KEY `BadId` (`BadId`),\n"
                 "  KEY `GoodId` (`GoodId`)\n",
                 [p, last_book](Rng& r, Inserts& out) {
                     std::string row;
                     int64_t n = 0;
                     // Stops before the last book, because the good id is drawn from the ids above
                     // the bad one and the last book has none. With three books, 1000 to 1002, the
                     // book 1001 can only be joined to 1002; with a single book the table stays
                     // empty.
                     for (int64_t id = p.first_book; id < last_book; ++id) {
                         if (!r.Percent(kJoinedPercent)) continue;
                         row = Num(++n) + ",";
                         Quote(row, DateTime(r.Range(0, 86400 * 3000)));
                         // The good id is higher than the bad one, so joins may form a chain but
                         // not a cycle. Each id is visited once, which keeps BadId unique.
                         row += "," + Num(id) + "," + Num(r.Range(id + 1, last_book)) + ",0";
                         out.Row(row);
                     }
                 }});
    t.push_back({"librate",
                 "  `ID` int(11) NOT NULL AUTO_INCREMENT,\n"
                 "  `BookId` int(11) NOT NULL,\n"
                 "  `UserId` int(11) NOT NULL,\n"
                 "  `Rate` char(1) CHARACTER SET utf8 NOT NULL,\n"
                 "  PRIMARY KEY (`ID`),\n"
                 "  KEY `BookId` (`BookId`),\n"
                 "  KEY `UserId` (`UserId`) USING BTREE\n",
                 [p](Rng& r, Inserts& out) {
                     std::string row;
                     // The share is an average over the table: each rating picks its book at
                     // random, so some books get several and others none.
                     for (int64_t n = 1; n <= p.books * kRatingsPerBook; ++n) {
                         row = Num(n) + "," +
                               Num(r.Range(p.first_book, p.first_book + p.books - 1)) + "," +
                               Num(r.Range(1, 100000)) + ",";
                         // Quoted although it is a digit, because the column is a char.
                         Quote(row, Num(r.Range(1, 5)));
                         out.Row(row);
                     }
                 }});
    t.push_back({"librecs",
                 "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
                 "  `uid` int(11) NOT NULL,\n"
                 "  `bid` int(11) NOT NULL,\n"
                 "  `timestamp` datetime NOT NULL,\n"
                 "  `text` text CHARACTER SET utf8,\n"
                 "  PRIMARY KEY (`id`),\n"
                 "  KEY `bid` (`bid`),\n"
                 "  KEY `uid` (`uid`)\n",
                 [p](Rng& r, Inserts& out) {
                     std::string row;
                     // The added 1 gives even a single book a recommendation: 1 / 2 + 1 = 1. At
                     // 875,000 books it makes 437,501 rows.
                     for (int64_t n = 1; n <= p.books / kBooksPerRecommendation + 1; ++n) {
                         row = Num(n) + "," + Num(r.Range(1, 100000)) + "," +
                               Num(r.Range(p.first_book, p.first_book + p.books - 1)) + ",";
                         Quote(row, DateTime(r.Range(0, 86400 * 3000)));
                         row += ',';
                         if (r.Percent(40))
                             row += "NULL";
                         else
                             Quote(row, "Рекомендую: " + Phrase(r, 2, 8));
                         out.Row(row);
                     }
                 }});
    // Added last, so that turning it on or off leaves the position, and with it the seed, of the
    // other tables unchanged.
    if (aliases) {
        t.push_back({"libavtoraliase",
                     "  `AliaseId` int(11) NOT NULL AUTO_INCREMENT,\n"
                     "  `BadId` int(11) NOT NULL DEFAULT '0',\n"
                     "  `GoodId` int(11) NOT NULL DEFAULT '0',\n"
                     "  PRIMARY KEY (`AliaseId`),\n"
                     "  KEY `BadId` (`BadId`),\n"
                     "  KEY `GoodId` (`GoodId`)\n",
                     [p](Rng& r, Inserts& out) {
                         int64_t n = 0;
                         // Numbers the rows by itself, so the cases below only name the two
                         // authors.
                         auto pair = [&](int64_t bad, int64_t good) {
                             out.Row(Num(++n) + "," + Num(bad) + "," + Num(good));
                         };
                         // Chains a -> b -> c (-> d), cycles a -> b (-> c) -> a, self-maps a -> a,
                         // on authors taken in steps so that the groups do not meet.
                         int64_t a = r.Range(1, 4);
                         // One group for 20 authors, but at least three, since g % 3 goes through
                         // the three kinds in turn. For 291,666 authors that makes 14,583 groups.
                         const int64_t groups = std::max<int64_t>(3, p.authors / 20);
                         // The longest chain reaches a + 3, so that id must exist, and the step of
                         // 5 leaves at least one author between groups. Small sets run out of
                         // authors first: with 8 there is room for one group only, while from 17
                         // on three fit wherever a starts.
                         for (int64_t g = 0; g < groups && a + 3 <= p.authors; ++g, a += 5) {
                             switch (g % 3) {
                                 // The number of pairs is drawn, not the number of authors: 2
                                 // pairs link a to a + 2 through a + 1, and 3 pairs go on to a +
                                 // 3.
                                 case 0: {
                                     const int64_t len = r.Range(2, 3);
                                     for (int64_t k = 0; k < len; ++k) pair(a + k, a + k + 1);
                                     break;
                                 }
                                 // Three pairs that lead back to the start, so a reader that
                                 // follows aliases until none is left would not end here.
                                 case 1:
                                     pair(a, a + 1);
                                     pair(a + 1, a + 2);
                                     pair(a + 2, a);
                                     break;
                                 default:
                                     pair(a, a);
                                     break;
                             }
                         }
                     }});
    }
    return t;
}

}  // namespace

// Uses the smallest plan because only the names are wanted; the row functions are never called.
// The names come from the same list that WriteSampleDumps goes through, so the two cannot drift
// apart.
std::vector<std::string> DumpTables(bool aliases) {
    std::vector<std::string> names;
    for (const auto& t : Tables(Plan{1, 1000, 1, 1}, aliases)) names.emplace_back(t.name);
    return names;
}

// Writes one file a table, replacing files of the same name, and returns the file names without
// the directory in table order. An exception ends the run and leaves the files already written in
// place.
std::vector<std::string> WriteSampleDumps(const DumpOptions& o) {
    std::filesystem::create_directories(o.out);
    Plan plan;
    // At least one book, so that the draws of a book id between the first and the last have a
    // valid range.
    plan.books = std::max<int64_t>(1, o.books);
    // Both estimates (see the top of the file).
    plan.authors = std::max<int64_t>(8, plan.books / 3);
    // The minimum of 2 applies below 20 books. With 10 books the tenth is 1, so the set gets 2
    // series; in the same way a third of 10 is 3, and the authors are raised to 8.
    plan.series = std::max<int64_t>(2, plan.books / 10);
    plan.master_id = o.master_id;
    std::vector<std::string> files;
    // Feeds the seed of each table, counting from 1.
    uint64_t table_no = 0;
    for (const auto& t : Tables(plan, o.aliases)) {
        // Counted before the filter below, so a table written alone gets the same number, and so
        // the same rows, as in a full run.
        ++table_no;
        // The filter compares the bare table name, such as "libbook". A name that matches nothing
        // writes no file and gives an empty list.
        if (!o.only.empty() && o.only != t.name) continue;
        // Each table draws from a generator of its own, so that adding a table
        // or a column elsewhere changes no other file.
        Rng rng(o.seed * 0x100000001B3ULL + table_no);
        // Gives "lib.libbook.sql.gz" when compressed and "lib.libbook.sql" otherwise.
        const std::string name = "lib." + std::string(t.name) + (o.compress ? ".sql.gz" : ".sql");
        DumpFile f((std::filesystem::path(o.out) / name).string(), o.compress);
        const std::string tn(t.name);
        f.Write(kHead);
        f.Write("\n--\n-- Table structure for table `" + tn + "`\n--\n\nDROP TABLE IF EXISTS `" +
                tn +
                "`;\n/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
                "/*!40101 SET character_set_client = utf8 */;\nCREATE TABLE `" +
                tn + "` (\n");
        // This text ends with a line break and has no closing bracket; the next piece supplies it.
        f.Write(t.create);
        f.Write(
            ") ENGINE=MyISAM DEFAULT CHARSET=utf8;\n"
            "/*!40101 SET character_set_client = @saved_cs_client */;\n\n--\n-- Dumping data for "
            "table `" +
            tn + "`\n--\n\nLOCK TABLES `" + tn + "` WRITE;\n/*!40000 ALTER TABLE `" + tn +
            "` DISABLE KEYS */;\n");
        Inserts ins(f, t.name);
        t.rows(rng, ins);
        // Has to come before the closing statements: the last rows are still in memory, and they
        // belong between LOCK TABLES and UNLOCK TABLES.
        ins.Flush();
        f.Write("/*!40000 ALTER TABLE `" + tn + "` ENABLE KEYS */;\nUNLOCK TABLES;\n");
        f.Write(kTail);
        // Closed here rather than left to the destructor, so that a failure to write the last
        // bytes is thrown. The name is added to the result only after this has succeeded.
        f.Close();
        files.push_back(name);
    }
    return files;
}

}  // namespace sample
