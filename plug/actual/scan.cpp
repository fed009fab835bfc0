#include "plug/actual/scan.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/ini.h"
#include "platform/text.h"
#include "plug/actual/names.h"
#include "plug/actual/presence.h"
#include "plug/actual/walk.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/misc/utils.h"

namespace plug::actual {

namespace cat = plug::catalogue;

ScanOptions ReadScanOptions(const std::string& ini_name, const std::string& library) {
    const platform::IniFile ini(ini_name);
    ScanOptions o;
    o.library = library;
    o.formats = settings::ReadFormats(ini);
    o.replacement = settings::ReadReplacement(ini);
    o.range_regex = settings::ReadRegex(ini);
    o.collection_folders = settings::CollectionFolders(ini);
    o.book_locations = settings::SearchedBookLocations(ini);
    const std::string dl = settings::ReadDlPath(ini);
    o.dlpath = dl.empty() ? dl : settings::ResolveFolder(dl);
    return o;
}

std::string FailureLine(const std::string& message) { return "Ошибка: " + message; }

namespace {

constexpr size_t kRowsPerInsert = 500;
constexpr size_t kIdsPerInsert = 10000;
constexpr size_t kKeysPerInsert = 2000;

// One identification query's answers: the lowest book id per key.
using Answers = std::vector<std::optional<int64_t>>;

// Distinct keys of one kind, numbered in the order first met.
class KeyList {
  public:
    int Add(const std::string& k) {
        auto [it, fresh] = index_.emplace(k, static_cast<int>(keys_.size()));
        if (fresh) keys_.push_back(k);
        return it->second;
    }
    const std::vector<std::string>& keys() const { return keys_; }

  private:
    std::unordered_map<std::string, int> index_;
    std::vector<std::string> keys_;
};

// Which keys each file asks for, as numbers into the key lists (-1: none).
struct FileAsk {
    const CollectionFile* file;
    int tree = -1, fn = -1, stem1 = -1, stem2 = -1, md5 = -1, tail = -1;
    std::optional<int64_t> id;
};

class Scanner {
  public:
    Scanner(cat::Connection& db, const ScanOptions& o, const Texts& t, ScanReport& r)
        : db_(db),
          o_(o),
          t_(t),
          r_(r),
          walk_([this](const std::string& path) { r_.Log(Unreadable(path), false); },
                [this] { return r_.Stopped(); }) {}

    ScanResult Run() {
        try {
            db_.Exec("START TRANSACTION");
            db_.Exec("DELETE FROM " + T("svactual"));
            r_.ListChanged();
            r_.ClearLog();
            if (o_.missing) MissingHalf();
            bool ended = false;
            if (o_.added) ended = !NewHalf();
            res_.actual_rows = Count("SELECT COUNT(*) FROM " + T("svactual"));
            db_.Exec("COMMIT");
            if (!ended) {
                LogCount(t_[34], res_.actual_rows);
                r_.Log(t_[35], true);
                r_.Log(res_.actual_rows == 0 ? t_[37] : t_[36], false);
            }
        } catch (const std::exception& e) {
            try {
                db_.Exec("ROLLBACK");
            } catch (const std::exception&) {
                // The link is gone; the server rolls the transaction back itself.
            }
            res_.outcome = ScanResult::Outcome::kFailed;
            res_.error = e.what();
            r_.Log(FailureLine(e.what()), true);
        }
        r_.ListChanged();
        return std::move(res_);
    }

  private:
    std::string T(std::string_view table) const { return cat::SqlTable(o_.library, table); }
    std::string Str(std::string_view s) { return cat::SqlString(db_, s); }
    static std::string Unreadable(const std::string& path) {
        return "Пропущено (не читается или имя не является текстом): " + ShowableText(path);
    }
    int64_t Count(const std::string& sql) {
        auto q = db_.Open(sql);
        return q.Next() ? q.Int(size_t{0}) : 0;
    }
    void LogCount(const std::string& text, int64_t n) {
        r_.Log(text + ": " + std::to_string(n), false);
    }
    bool Pump(size_t i, size_t n) {
        if (n)
            r_.Progress(static_cast<int>(static_cast<int64_t>(i) * 100 / static_cast<int64_t>(n)));
        r_.Pump();
        if (r_.Stopped()) res_.outcome = ScanResult::Outcome::kStopped;
        return r_.Stopped();
    }
    // The author shown for a book: the name of its author with the lowest id.
    std::string AuthorOf(const std::string& book) const {
        return "(SELECT n.fullname FROM " + T("svauthor") + " a LEFT JOIN " + T("svauthorname") +
               " n USING (authorid) WHERE a.bookid = " + book + " ORDER BY a.authorid LIMIT 1)";
    }

    void WriteRows(const std::vector<MarkedBook>& rows, int status) {
        for (size_t i = 0; i < rows.size(); i += kRowsPerInsert) {
            std::string sql = "INSERT IGNORE INTO " + T("svactual") + " VALUES ";
            const size_t end = std::min(rows.size(), i + kRowsPerInsert);
            for (size_t k = i; k < end; ++k) {
                const MarkedBook& b = rows[k];
                if (k > i) sql += ",";
                sql += "(" + cat::SqlInt(b.id) + "," + Str(b.ext) + "," + Str(b.author) + "," +
                       Str(b.title) + "," + Str(b.file_name) + ",''," + std::to_string(status) +
                       ")";
            }
            db_.Exec(sql);
            r_.Progress(static_cast<int>(end * 100 / rows.size()));
        }
    }

    // ---- the missing-books half

    std::vector<MarkedBook> ReadBooks(const std::string& from_where) {
        std::vector<MarkedBook> books;
        auto q = db_.Open("SELECT b.bookid, b.filename, b.title, b.ext, b.md5, " +
                          AuthorOf("b.bookid") + " AS fullname " + from_where);
        books.reserve(q.RowCount());
        while (q.Next()) {
            MarkedBook b;
            b.id = q.Int(size_t{0});
            b.id_text = q.Str(size_t{0});
            b.file_name = q.Str(1);
            b.title = q.Str(2);
            b.ext = q.Str(3);
            b.md5 = q.Str(4);
            b.author = q.Str(5);
            books.push_back(std::move(b));
        }
        return books;
    }

    void MissingHalf() {
        const settings::Formats& f = o_.formats;
        r_.Log(t_[18], true);
        res_.marks_without_book = Count("SELECT COUNT(*) FROM " + T("svdownloaddata") +
                                        " d WHERE NOT EXISTS (SELECT 1 FROM " + T("svbook") +
                                        " b WHERE d.bookid = b.bookid)");
        res_.marks = Count("SELECT COUNT(*) FROM " + T("svdownloaddata"));
        const std::vector<MarkedBook> books = ReadBooks("FROM " + T("svbook") + " b JOIN " +
                                                        T("svdownloaddata") + " d USING (bookid)");
        res_.marked_books = static_cast<int64_t>(books.size());
        LogCount(t_[19], res_.marks);
        LogCount(t_[20], res_.marks_without_book);
        LogCount(t_[21], res_.marked_books);
        r_.Progress(0);
        r_.ShowProgress(true);

        bool any_name_format = false;
        for (int i = 1; i <= 7; ++i) any_name_format = any_name_format || f[i];
        NameTests tests(books, f);
        bool stopped = r_.Stopped();
        if (any_name_format && !stopped) {
            const auto files = walk_.Files(o_.collection_folders);
            stopped = !walk_.complete();
            std::unordered_set<std::string> seen;
            std::vector<std::string> names;
            for (size_t i = 0; i < files.size() && !stopped; ++i) {
                if ((i & 1023) == 0 && Pump(0, 0)) stopped = true;
                std::string lower = platform::ToLower(files[i]->Name());
                if (!seen.insert(lower).second) continue;
                tests.Probe(lower);
                if (!tests.mask_books().empty()) names.push_back(std::move(lower));
            }
            if (!stopped) tests.ProbeMasks(names);
        }
        std::unique_ptr<RangeArchives> ranges;
        if (f[9] && !stopped) {
            std::vector<std::string> archives;
            const FileMask zip("*.zip");
            for (const CollectionFile* file : walk_.Files(o_.book_locations))
                if (zip.Matches(file->Name())) archives.push_back(file->path);
            stopped = !walk_.complete();
            ranges = std::make_unique<RangeArchives>(archives, o_.range_regex, o_.replacement);
        }

        std::vector<MarkedBook> missing;
        for (size_t i = 0; i < books.size(); ++i) {
            if ((i & 255) == 0) {
                r_.Status(books[i].file_name);
                if (Pump(i, books.size())) stopped = true;
            }
            if (stopped) break;
            const MarkedBook& b = books[i];
            const bool present = (any_name_format && tests.Present(i)) ||
                                 (f[8] && InChecksumTree(o_.collection_folders, b.md5)) ||
                                 (ranges && ranges->Holds(b));
            if (!present) missing.push_back(b);
        }
        if (stopped) res_.outcome = ScanResult::Outcome::kStopped;
        WriteRows(missing, 1);
        res_.missing = static_cast<int64_t>(missing.size());
        r_.Progress(0);
        r_.ShowProgress(false);
        r_.ListChanged();
        r_.Log(stopped ? t_[22] : t_[23], true);
        LogCount(t_[24], Count("SELECT COUNT(*) FROM " + T("svactual")));
    }

    // ---- the new-books half

    // The collations of svbook's file name and checksum, for the working
    // tables, so that they compare as the catalogue's own columns do.
    std::map<std::string, std::string> Collations() {
        std::map<std::string, std::string> c;
        auto q = db_.Open(
            "SELECT LOWER(COLUMN_NAME), COLLATION_NAME FROM information_schema.COLUMNS WHERE "
            "TABLE_SCHEMA = " +
            Str(o_.library) + " AND TABLE_NAME = 'svbook' AND COLUMN_NAME IN ('filename','md5')");
        while (q.Next()) {
            std::string name = q.Str(1);
            bool plain = !name.empty();
            for (char ch : name)
                plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
            if (plain) c[q.Str(size_t{0})] = " COLLATE " + name;
        }
        return c;
    }

    // Fills a working table (i, k[, p]) with the keys.
    void FillKeys(const std::string& table, const std::vector<std::string>& keys, bool pattern) {
        for (size_t i = 0; i < keys.size(); i += kKeysPerInsert) {
            std::string sql = "INSERT INTO " + table + " VALUES ";
            const size_t end = std::min(keys.size(), i + kKeysPerInsert);
            for (size_t k = i; k < end; ++k) {
                if (k > i) sql += ",";
                sql += "(" + std::to_string(k) + "," + Str(keys[k]);
                if (pattern) sql += "," + Str(LikeExactly(keys[k]));
                sql += ")";
            }
            db_.Exec(sql);
        }
    }

    Answers Resolve(const std::vector<std::string>& keys, const std::string& table,
                    const std::string& create, const std::string& select, bool pattern) {
        Answers answers(keys.size());
        if (keys.empty()) return answers;
        db_.Exec("DROP TEMPORARY TABLE IF EXISTS " + table);
        db_.Exec("CREATE TEMPORARY TABLE " + table + " (" + create + ")");
        FillKeys(table, keys, pattern);
        auto q = db_.Open(select);
        while (q.Next()) answers[static_cast<size_t>(q.Int(size_t{0}))] = q.Int(1);
        q.Close();
        db_.Exec("DROP TEMPORARY TABLE IF EXISTS " + table);
        return answers;
    }

    // scanbook: identifies the files of the folders, BookLocation first and the
    // download folder last. Multi-book archives and empty names are passed over.
    void Identify(std::vector<int64_t>& ll, std::vector<std::string>& not_found) {
        if (r_.Stopped()) return;
        std::vector<std::string> folders = o_.book_locations;
        if (!o_.dlpath.empty()) folders.push_back(o_.dlpath);
        const auto files = walk_.Files(folders);
        if (!walk_.complete()) res_.outcome = ScanResult::Outcome::kStopped;
        KeyList fn_keys, md5_keys, tail_keys;
        std::set<int64_t> ids;
        std::vector<FileAsk> asks;
        asks.reserve(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            if ((i & 255) == 0 && Pump(i, files.size())) break;
            const CollectionFile* file = files[i];
            const std::string_view name = file->Name();
            if (name.empty() || IsMultiArc(name, o_.replacement)) continue;
            const FileKeys k = KeysOf(name, file->path, o_.formats);
            FileAsk a;
            a.file = file;
            if (k.tree_md5) a.tree = md5_keys.Add(*k.tree_md5);
            if (k.book_id) ids.insert(*(a.id = k.book_id));
            if (k.file_name) a.fn = fn_keys.Add(*k.file_name);
            if (k.stem1) a.stem1 = fn_keys.Add(*k.stem1);
            if (k.stem2) a.stem2 = fn_keys.Add(*k.stem2);
            if (k.md5) a.md5 = md5_keys.Add(*k.md5);
            if (k.md5_tail) a.tail = tail_keys.Add(*k.md5_tail);
            asks.push_back(a);
        }

        auto coll = Collations();
        const std::string fn_coll = coll["filename"], md5_coll = coll["md5"];
        const Answers fn = Resolve(
            fn_keys.keys(), T("tmpactual_name"),
            "i INT NOT NULL PRIMARY KEY, k VARCHAR(1024)" + fn_coll + " NOT NULL, KEY k (k(191))",
            "SELECT t.i, MIN(b.bookid) FROM " + T("tmpactual_name") + " t JOIN " + T("svbook") +
                " b ON b.filename = t.k GROUP BY t.i",
            false);
        const Answers md5 = Resolve(
            md5_keys.keys(), T("tmpactual_md5"),
            "i INT NOT NULL PRIMARY KEY, k VARCHAR(1024)" + md5_coll +
                " NOT NULL, p VARCHAR(2048)" + md5_coll + " NOT NULL, KEY k (k(191))",
            "SELECT t.i, MIN(b.bookid) FROM " + T("tmpactual_md5") + " t JOIN " + T("svbook") +
                " b ON b.md5 = t.k AND b.md5 LIKE t.p ESCAPE '!' GROUP BY t.i",
            true);
        // The digest ends with the key: one pass over the catalogue, each
        // digest's tail looked up among the keys.
        const Answers tail = Resolve(
            tail_keys.keys(), T("tmpactual_tail"),
            "i INT NOT NULL PRIMARY KEY, k VARCHAR(64)" + md5_coll + " NOT NULL, KEY k (k)",
            "SELECT STRAIGHT_JOIN t.i, MIN(b.bookid) FROM " + T("svbook") + " b JOIN " +
                T("tmpactual_tail") +
                " t ON t.k = RIGHT(b.md5, 26) WHERE b.md5 LIKE CONCAT('%', t.k) GROUP BY t.i",
            false);
        std::unordered_set<int64_t> known;
        std::vector<int64_t> id_list(ids.begin(), ids.end());
        for (size_t i = 0; i < id_list.size(); i += kIdsPerInsert) {
            std::string list;
            for (size_t k = i; k < std::min(id_list.size(), i + kIdsPerInsert); ++k)
                list += (k > i ? "," : "") + cat::SqlInt(id_list[k]);
            auto q =
                db_.Open("SELECT bookid FROM " + T("svbook") + " WHERE bookid IN (" + list + ")");
            while (q.Next()) known.insert(q.Int(size_t{0}));
        }

        auto answer = [](const Answers& a, int i) -> std::optional<int64_t> {
            return i < 0 ? std::nullopt : a[static_cast<size_t>(i)];
        };
        for (const FileAsk& a : asks) {
            std::optional<int64_t> id = answer(md5, a.tree);
            if (!id && a.id && known.count(*a.id)) id = a.id;
            if (!id) id = answer(fn, a.fn);
            if (!id) id = answer(fn, a.stem1);
            if (!id) id = answer(fn, a.stem2);
            if (!id) id = answer(md5, a.md5);
            if (!id) id = answer(tail, a.tail);
            if (id)
                ll.push_back(*id);
            else
                not_found.push_back(a.file->path);
        }
    }

    // False when the user's stop ended the scan here.
    bool NewHalf() {
        r_.Log(t_[25], true);
        r_.Progress(0);
        r_.ShowProgress(true);
        r_.Log(t_[26], true);
        std::vector<int64_t> ll;
        Identify(ll, res_.unidentified);
        res_.identified = static_cast<int64_t>(ll.size());
        r_.Progress(0);
        const std::string tmp = T("tmpactual");
        db_.Exec("DROP TEMPORARY TABLE IF EXISTS " + tmp);
        db_.Exec("CREATE TEMPORARY TABLE " + tmp +
                 " (`bookid` int(11) NOT NULL, PRIMARY KEY (`bookid`))");
        r_.Log(t_[27] + ": " + std::to_string(ll.size()), true);
        r_.Log(t_[28], true);
        for (size_t i = 0; i < ll.size(); i += kIdsPerInsert) {
            std::string sql = "INSERT IGNORE INTO " + tmp + " VALUES ";
            for (size_t k = i; k < std::min(ll.size(), i + kIdsPerInsert); ++k)
                sql += (k > i ? ",(" : "(") + cat::SqlInt(ll[k]) + ")";
            db_.Exec(sql);
        }
        r_.Progress(0);
        r_.Log(t_[29], true);
        if (!ll.empty()) {
            // Every identified book without a mark (a mark with no date is a mark too).
            const std::vector<MarkedBook> rows =
                ReadBooks("FROM " + tmp + " t JOIN " + T("svbook") +
                          " b USING (bookid) WHERE NOT EXISTS (SELECT 1 FROM " +
                          T("svdownloaddata") + " d WHERE d.bookid = b.bookid)");
            if (!rows.empty() && r_.Stopped()) {
                res_.outcome = ScanResult::Outcome::kStopped;
                r_.Log(t_[30], true);
                r_.ListChanged();
                db_.Exec("DROP TEMPORARY TABLE IF EXISTS " + tmp);
                return false;
            }
            if (!rows.empty()) r_.Status(rows.back().file_name);
            WriteRows(rows, 2);
            res_.added = static_cast<int64_t>(rows.size());
        }
        r_.Progress(100);
        r_.ListChanged();
        LogCount(t_[31], res_.added);
        if (!res_.unidentified.empty()) {
            r_.Log(t_[32] + ": " + std::to_string(res_.unidentified.size()) + ".", false);
            for (const auto& path : res_.unidentified) r_.Log(path, false);
        }
        r_.Log(t_[33], true);
        db_.Exec("DROP TEMPORARY TABLE IF EXISTS " + tmp);
        return true;
    }

    cat::Connection& db_;
    const ScanOptions& o_;
    const Texts& t_;
    ScanReport& r_;
    CollectionWalk walk_;
    ScanResult res_;
};

}  // namespace

ScanResult RunScan(cat::Connection& conn, const ScanOptions& options, const Texts& t,
                   ScanReport& report) {
    return Scanner(conn, options, t, report).Run();
}

}  // namespace plug::actual
