#include "plug/actual/scan.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/ini.h"
#include "platform/text.h"
#include "plug/actual/names.h"
#include "plug/actual/presence.h"
#include "plug/actual/walk.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/locate/book_names.h"
#include "plug/misc/file_mask.h"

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

std::string FailureLine(const ActualTexts& t, const std::string& message) {
    return t[ActualText::kFailure] + " " + message;
}

namespace {

using Text = ActualText;

constexpr size_t kRowsPerInsert = 500;
constexpr size_t kIdsPerInsert = 10000;
// Statements that carry keys stop growing past this size, well under the
// smallest max_allowed_packet a server may have (1 MiB).
constexpr size_t kStatementBytes = 256 * 1024;

// One identification query's answers: the lowest book id per key.
using Answers = std::vector<std::optional<int64_t>>;

// Book ids numbered in the order first met: a flat open-addressing table,
// no allocation per id.
class IdIndex {
  public:
    void Reserve(size_t n) {
        size_t size = 16;
        while (size < n * 2) size <<= 1;
        if (size <= slots_.size()) return;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        for (const Slot& s : old)
            if (s.number != kFree) Place(s);
    }
    // The number of `id`, and whether it is new (it is then given `next`).
    std::pair<size_t, bool> Insert(int64_t id, size_t next) {
        if ((used_ + 1) * 2 > slots_.size()) Reserve(used_ + 1);
        const size_t mask = slots_.size() - 1;
        for (size_t i = Hash(id) & mask;; i = (i + 1) & mask) {
            if (slots_[i].number == kFree) {
                slots_[i] = {id, static_cast<uint32_t>(next)};
                ++used_;
                return {next, true};
            }
            if (slots_[i].id == id) return {slots_[i].number, false};
        }
    }

  private:
    static constexpr uint32_t kFree = UINT32_MAX;
    struct Slot {
        int64_t id = 0;
        uint32_t number = kFree;
    };
    static size_t Hash(int64_t id) {
        return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 20);
    }
    void Place(const Slot& s) {
        const size_t mask = slots_.size() - 1;
        size_t i = Hash(s.id) & mask;
        while (slots_[i].number != kFree) i = (i + 1) & mask;
        slots_[i] = s;
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

class Scanner {
  public:
    Scanner(const ScanArgs& a, ScanReport& r, const run::CancelToken& cancel)
        : db_(a.conn),
          o_(a.options),
          t_(a.texts),
          r_(r),
          cancel_(cancel),
          res_(a.counts),
          walk_([this](const std::string& path) { r_.Line(Unreadable(path), false); },
                [this] { return Stop(); }) {
        res_ = ScanCounts{};
    }

    run::Outcome Run() {
        std::optional<int64_t> listed;  // the rows svactual has at the end, when known
        try {
            db_.Exec("START TRANSACTION");
            db_.Exec("DELETE FROM " + T("svactual"));
            r_.ListChanged(0);
            r_.ClearLog();
            if (o_.missing) MissingHalf();
            bool ended = false;
            if (o_.added) ended = !NewHalf();
            res_.actual_rows = written_;
            db_.Exec("COMMIT");
            listed = written_;
            if (!ended) {
                LogCount(t_[Text::kMismatchesFound], res_.actual_rows);
                r_.Line(t_[Text::kScanDone], true);
                r_.Line(res_.actual_rows == 0 ? t_[Text::kNoMismatches] : t_[Text::kPressApply],
                        false);
            }
        } catch (const std::exception& e) {
            try {
                db_.Exec("ROLLBACK");
            } catch (const std::exception&) {
                // The link is gone; the server rolls the transaction back itself.
            }
            outcome_ = run::Outcome::Failed(e.what());
            r_.Line(FailureLine(t_, e.what()), true);
        }
        r_.ListChanged(listed);
        return outcome_;
    }

  private:
    std::string T(std::string_view table) const { return cat::SqlTable(o_.library, table); }
    std::string Str(std::string_view s) { return cat::SqlString(db_, s); }
    std::string Unreadable(const std::string& path) const {
        return t_[Text::kSkipped] + " " + platform::DecodeCodePage(path, platform::kCodePageUtf8);
    }
    int64_t Count(const std::string& sql) {
        auto q = db_.Open(sql);
        return q.Next() ? q.Int(size_t{0}) : 0;
    }
    void LogCount(const std::string& text, int64_t n) {
        r_.Line(text + ": " + std::to_string(n), false);
    }
    bool Pump(size_t i, size_t n) {
        if (n)
            r_.Progress(static_cast<int>(static_cast<int64_t>(i) * 100 / static_cast<int64_t>(n)));
        if (!Stop()) return false;
        outcome_ = run::Outcome::Cancelled();
        return true;
    }
    // Gives the window its turn; then whether the run is to stop.
    bool Stop() {
        r_.Pump();
        return cancel_.Cancelled();
    }
    void WriteRows(const std::vector<MarkedBook>& rows, int status) {
        for (size_t i = 0; i < rows.size(); i += kRowsPerInsert) {
            std::string sql = "INSERT IGNORE INTO " + T("svactual") + " VALUES ";
            const size_t end = std::min(rows.size(), i + kRowsPerInsert);
            for (size_t k = i; k < end; ++k) {
                const MarkedBook& b = rows[k];
                sql.append(k > i ? ",(" : "(").append(cat::SqlInt(b.id));
                for (const std::string* v : {&b.ext, &b.author, &b.title, &b.file_name})
                    sql.append(",").append(Str(*v));
                sql.append(",'',").append(std::to_string(status)).append(")");
            }
            written_ += static_cast<int64_t>(db_.Exec(sql));
            r_.Progress(static_cast<int>(end * 100 / rows.size()));
        }
    }

    // ---- the missing-books half

    // The books of `from` (which names svbook as b) with the author of each
    // that has the lowest author id, in one query read as it streams in. The
    // join gives a book once per author; a book that `from` gives twice (two
    // marks) stays twice. `expected`: about how many books come.
    std::vector<MarkedBook> ReadBooks(const std::string& from, const std::string& where,
                                      size_t expected) {
        struct Seen {
            int64_t min_author;         // the lowest author id met, or -1
            int64_t author;             // the first author id met (-1: none)
            std::vector<int64_t> more;  // the other distinct author ids met
            size_t rows = 0;
        };
        std::vector<MarkedBook> books;
        std::vector<Seen> seen;  // by index in `books`
        IdIndex index;
        books.reserve(expected);
        seen.reserve(expected);
        index.Reserve(expected);
        auto q = db_.OpenStreaming(
            "SELECT b.bookid, b.filename, b.title, b.ext, b.md5, a.authorid, "
            "n.fullname " +
            from + " LEFT JOIN " + T("svauthor") + " a ON a.bookid = b.bookid LEFT JOIN " +
            T("svauthorname") + " n ON n.authorid = a.authorid " + where);
        while (q.Next()) {
            const int64_t id = q.Int(size_t{0});
            const int64_t author = q.Get(5) ? q.Int(5) : -1;
            const auto [at, fresh] = index.Insert(id, books.size());
            if (fresh) {
                seen.push_back({author, author, {}, 1});
                MarkedBook& b = books.emplace_back();
                b.id = id;
                b.id_text = q.Str(size_t{0});
                b.file_name = q.Str(1);
                b.title = q.Str(2);
                b.ext = q.Str(3);
                b.md5 = q.Str(4);
                b.author = q.Str(6);
                continue;
            }
            Seen& s = seen[at];
            ++s.rows;
            if (author >= 0 && (s.min_author < 0 || author < s.min_author)) {
                s.min_author = author;
                books[at].author = q.Str(6);
            }
            if (author != s.author &&
                std::find(s.more.begin(), s.more.end(), author) == s.more.end())
                s.more.push_back(author);
        }
        q.Close();
        // Copies of a book that `from` gives more than once.
        const size_t distinct = books.size();
        for (size_t i = 0; i < distinct; ++i)
            for (size_t k = 1; k < seen[i].rows / (1 + seen[i].more.size()); ++k)
                books.push_back(books[i]);
        return books;
    }

    void MissingHalf() {
        const settings::Formats& f = o_.formats;
        r_.Line(t_[Text::kSearchingMissing], true);
        res_.marks = Count("SELECT COUNT(*) FROM " + T("svdownloaddata"));
        const std::vector<MarkedBook> books = ReadBooks(
            "FROM " + T("svbook") + " b JOIN " + T("svdownloaddata") + " d ON d.bookid = b.bookid",
            "", static_cast<size_t>(std::clamp<int64_t>(res_.marks, 0, int64_t{1} << 22)));
        res_.marked_books = static_cast<int64_t>(books.size());
        marked_ids_.reserve(books.size());
        for (const MarkedBook& b : books) marked_ids_.push_back(b.id);
        std::sort(marked_ids_.begin(), marked_ids_.end());
        marked_read_ = true;
        // Each mark meets at most one book when book ids are unique, as they are
        // in the catalogue; otherwise the marks without a book are counted.
        res_.marks_without_book = res_.marked_books <= res_.marks
                                      ? res_.marks - res_.marked_books
                                      : Count("SELECT COUNT(*) FROM " + T("svdownloaddata") +
                                              " d WHERE NOT EXISTS (SELECT 1 FROM " + T("svbook") +
                                              " b WHERE d.bookid = b.bookid)");
        LogCount(t_[Text::kMarkedBooks], res_.marks);
        LogCount(t_[Text::kNoBookData], res_.marks_without_book);
        LogCount(t_[Text::kBooksToCheck], res_.marked_books);
        r_.Progress(0);
        r_.ShowProgress(true);

        bool any_name_format = false;
        for (int i = 1; i <= 7; ++i) any_name_format = any_name_format || f[i];
        NameTests tests(books, f);
        bool stopped = Stop();
        if (any_name_format && !stopped) {
            const auto files = walk_.Files(o_.collection_folders);
            stopped = !walk_.complete();
            std::vector<std::string> names;
            std::string lower;
            for (size_t i = 0; i < files.size() && !stopped; ++i) {
                if ((i & 1023) == 0 && Pump(0, 0)) stopped = true;
                LowerInto(files[i]->Name(), lower);
                tests.Probe(lower);
                if (!tests.mask_books().empty()) names.push_back(lower);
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

        // A folder of the collection that cannot be read (a drive not plugged
        // in, a share offline, a folder without access) may hold any marked
        // book: no book is called missing then.
        if (!stopped) walk_.Files(o_.collection_folders);
        const bool blind = walk_.complete() && !walk_.unreadable().empty();
        if (blind) {
            for (const auto& folder : walk_.unreadable())
                r_.Line(t_[Text::kFolderUnreadable] + " " +
                            platform::DecodeCodePage(folder, platform::kCodePageUtf8),
                        true);
            r_.Status(
                t_[Text::kFolderUnreadable] + " " +
                platform::DecodeCodePage(walk_.unreadable().front(), platform::kCodePageUtf8));
        }
        // The checksum tree as the walk met it (the walk is read only when it
        // is complete and every folder could be read).
        std::unique_ptr<TreeArchives> tree;
        if (f[8] && !stopped && !blind) {
            const bool usable =
                walk_.complete() && walk_.unreadable().empty() && !walk_.met_twice();
            std::vector<std::vector<const std::string*>> under;
            for (const auto& folder : o_.collection_folders) {
                auto& list = under.emplace_back();
                if (usable)
                    for (const CollectionFile& file : walk_.Files(folder))
                        list.push_back(&file.path);
            }
            tree = std::make_unique<TreeArchives>(o_.collection_folders, under, usable);
        }
        std::vector<MarkedBook> missing;
        for (size_t i = 0; i < books.size() && !blind; ++i) {
            if ((i & 255) == 0) {
                r_.Status(books[i].file_name);
                if (Pump(i, books.size())) stopped = true;
            }
            if (stopped) break;
            const MarkedBook& b = books[i];
            const bool present = (any_name_format && tests.Present(i)) ||
                                 (f[8] && (!tree || tree->MayHold(b.md5)) &&
                                  locate::FindTreeArchive(o_.collection_folders, b.md5)) ||
                                 (ranges && ranges->Holds(b));
            if (!present) missing.push_back(b);
        }
        if (stopped) outcome_ = run::Outcome::Cancelled();
        WriteRows(missing, 1);
        res_.missing = static_cast<int64_t>(missing.size());
        r_.Progress(0);
        r_.ShowProgress(false);
        r_.ListChanged(written_);
        r_.Line(stopped ? t_[Text::kSearchStopped] : t_[Text::kMissingSearchDone], true);
        LogCount(t_[Text::kNotFound], written_);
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

    // Fills a working table (i, k[, p]) with the keys, in statements of about
    // kStatementBytes each.
    void FillKeys(const std::string& table, const std::vector<std::string>& keys, bool pattern) {
        const std::string head = "INSERT INTO " + table + " VALUES ";
        std::string sql;
        for (size_t k = 0; k < keys.size(); ++k) {
            sql.append(sql.empty() ? head + "(" : ",(").append(std::to_string(k)).append(",");
            sql.append(Str(keys[k]));
            if (pattern) sql.append(",").append(Str(LikeExactly(keys[k])));
            sql.append(")");
            if (sql.size() >= kStatementBytes || k + 1 == keys.size()) {
                db_.Exec(sql);
                sql.clear();
            }
        }
    }

    // Fills the working table with the keys and reads the pairs (key number,
    // book id) that `select` joins to them; the table has no index, the join
    // runs on svbook's. Each key's answer is its lowest book id.
    Answers Resolve(const std::vector<std::string>& keys, const std::string& table,
                    const std::string& create, const std::string& select, bool pattern) {
        Answers answers(keys.size());
        if (keys.empty()) return answers;
        db_.Exec("DROP TEMPORARY TABLE IF EXISTS " + table);
        db_.Exec("CREATE TEMPORARY TABLE " + table + " (" + create + ") ENGINE=MyISAM");
        FillKeys(table, keys, pattern);
        auto q = db_.Open(select);
        while (q.Next()) {
            auto& a = answers[static_cast<size_t>(q.Int(size_t{0}))];
            const int64_t id = q.Int(1);
            if (!a || id < *a) a = id;
        }
        q.Close();
        db_.Exec("DROP TEMPORARY TABLE IF EXISTS " + table);
        return answers;
    }

    // The catalogue's file names equal to the keys.
    Answers ByName(const std::vector<std::string>& keys) {
        return Resolve(keys, T("tmpactual_name"),
                       "i INT NOT NULL, k VARCHAR(1024)" + coll_["filename"] + " NOT NULL",
                       "SELECT t.i, b.bookid FROM " + T("tmpactual_name") + " t JOIN " +
                           T("svbook") + " b ON b.filename = t.k",
                       false);
    }
    // md5 like the key, the key's LIKE wildcards taken as plain characters.
    Answers ByMd5(const std::vector<std::string>& keys) {
        // Keys without a LIKE wildcard (digests are such) are their own pattern.
        const bool plain = std::all_of(keys.begin(), keys.end(),
                                       [](const std::string& k) { return LikeExactly(k) == k; });
        const std::string column = "k VARCHAR(1024)" + coll_["md5"] + " NOT NULL";
        return Resolve(keys, T("tmpactual_md5"),
                       "i INT NOT NULL, " + column +
                           (plain ? "" : ", p VARCHAR(2048)" + coll_["md5"] + " NOT NULL"),
                       "SELECT t.i, b.bookid FROM " + T("tmpactual_md5") + " t JOIN " +
                           T("svbook") + " b ON b.md5 = t.k AND b.md5 LIKE " +
                           (plain ? "t.k" : "t.p") + " ESCAPE '!'",
                       !plain);
    }
    // The digest ends with the key: one pass over the catalogue, each digest's
    // tail looked up among the keys.
    Answers ByMd5Tail(const std::vector<std::string>& keys) {
        return Resolve(keys, T("tmpactual_tail"),
                       "i INT NOT NULL, k VARCHAR(64)" + coll_["md5"] + " NOT NULL, KEY k (k)",
                       "SELECT STRAIGHT_JOIN t.i, b.bookid FROM " + T("svbook") + " b JOIN " +
                           T("tmpactual_tail") +
                           " t ON t.k = RIGHT(b.md5, 26) WHERE b.md5 LIKE CONCAT('%', t.k)",
                       false);
    }
    // Whether the missing half read the book as marked (the transaction reads
    // the same marks in both halves).
    bool Marked(int64_t id) const {
        return marked_read_ && std::binary_search(marked_ids_.begin(), marked_ids_.end(), id);
    }
    // The ids that are catalogue books, of those not read as marked (which are).
    std::unordered_set<int64_t> KnownIds(const std::vector<int64_t>& ids) {
        std::unordered_set<int64_t> known;
        std::vector<int64_t> list;
        for (int64_t id : ids)
            if (!Marked(id)) list.push_back(id);
        for (size_t i = 0; i < list.size(); i += kIdsPerInsert) {
            std::string in;
            for (size_t k = i; k < std::min(list.size(), i + kIdsPerInsert); ++k)
                in.append(k > i ? "," : "").append(cat::SqlInt(list[k]));
            auto q =
                db_.Open("SELECT bookid FROM " + T("svbook") + " WHERE bookid IN (" + in + ")");
            while (q.Next()) known.insert(q.Int(size_t{0}));
        }
        return known;
    }

    // scanbook: identifies the files of the folders, BookLocation first and the
    // download folder last. Multi-book archives and empty names are passed over.
    // The rules are asked in rounds, each only for the files the rounds before
    // left unidentified: the checksum tree and the id; the file name as it is
    // and less one or two extensions; the digest; its tail. A round works out
    // only its own rules' values, so no file holds the values of every rule.
    void Identify(std::vector<int64_t>& ll, std::vector<std::string>& not_found) {
        if (Stop()) return;
        std::vector<std::string> folders = o_.book_locations;
        if (!o_.dlpath.empty()) folders.push_back(o_.dlpath);
        const auto files = walk_.Files(folders);
        if (!walk_.complete()) {
            outcome_ = run::Outcome::Cancelled();
            identify_stopped_ = true;
        }
        std::vector<const CollectionFile*> met;
        met.reserve(files.size());
        for (size_t i = 0; i < files.size() && !identify_stopped_; ++i) {
            if ((i & 255) == 0 && Pump(i, files.size())) {
                identify_stopped_ = true;
                break;
            }
            const std::string_view name = files[i]->Name();
            if (name.empty() || IsMultiArc(name, o_.replacement)) continue;
            met.push_back(files[i]);
        }
        coll_ = Collations();
        std::vector<std::optional<int64_t>> id(met.size());
        // The settings with only these formats left on (when they are on).
        auto only = [this](std::initializer_list<int> formats) {
            settings::Formats g;
            g.on.fill(false);
            for (int i : formats) g.on[size_t(i)] = o_.formats[i];
            return g;
        };
        // Asks the keys `ask` gives for each unidentified file, in its rules'
        // order; a file takes the answer of its first key that has one.
        auto round = [&](const settings::Formats& g, auto&& ask, auto&& resolve) {
            std::vector<std::string> keys;
            std::vector<uint32_t> owner;  // the file of each key
            for (size_t f = 0; f < met.size(); ++f) {
                if (id[f]) continue;
                FileKeys k = KeysOf(met[f]->Name(), met[f]->path, g);
                ask(k, [&](std::string&& key) {
                    keys.push_back(std::move(key));
                    owner.push_back(static_cast<uint32_t>(f));
                });
            }
            const Answers answers = resolve(keys);
            // Keys of a file stand together and in order: the first answer wins.
            for (size_t i = 0; i < keys.size(); ++i)
                if (!id[owner[i]] && answers[i]) id[owner[i]] = answers[i];
        };
        // Round 1: the checksum tree, then the id.
        {
            const settings::Formats g = only({1, 2, 3, 8});
            std::vector<std::string> tree;
            std::vector<int> asked(met.size(), -1);
            std::vector<std::optional<int64_t>> book_id(met.size());
            std::vector<int64_t> ids;
            for (size_t f = 0; f < met.size(); ++f) {
                FileKeys k = KeysOf(met[f]->Name(), met[f]->path, g);
                if (k.tree_md5) {
                    asked[f] = static_cast<int>(tree.size());
                    tree.push_back(std::move(*k.tree_md5));
                }
                if (k.book_id) ids.push_back(*(book_id[f] = k.book_id));
            }
            const Answers answers = ByMd5(tree);
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            const auto known = KnownIds(ids);
            for (size_t f = 0; f < met.size(); ++f) {
                if (asked[f] >= 0) id[f] = answers[size_t(asked[f])];
                if (!id[f] && book_id[f] && (Marked(*book_id[f]) || known.count(*book_id[f])))
                    id[f] = book_id[f];
            }
        }
        // Round 2: the file name, then the name less one and two extensions.
        round(
            only({4, 5}),
            [](FileKeys& k, auto&& add) {
                if (k.file_name) add(std::move(*k.file_name));
                if (k.stem1) add(std::string(*k.stem1));
                if (k.stem2 && k.stem2 != k.stem1) add(std::move(*k.stem2));
            },
            [this](const std::vector<std::string>& l) { return ByName(l); });
        // Round 3: the digest at the start; round 4: its tail.
        round(
            only({6}),
            [](FileKeys& k, auto&& add) {
                if (k.md5) add(std::move(*k.md5));
            },
            [this](const std::vector<std::string>& l) { return ByMd5(l); });
        round(
            only({7}),
            [](FileKeys& k, auto&& add) {
                if (k.md5_tail) add(std::move(*k.md5_tail));
            },
            [this](const std::vector<std::string>& l) { return ByMd5Tail(l); });
        for (size_t f = 0; f < met.size(); ++f) {
            if (id[f])
                ll.push_back(*id[f]);
            else
                not_found.push_back(met[f]->path);
        }
    }

    // False when the user's stop ended the scan here.
    bool NewHalf() {
        r_.Line(t_[Text::kSearchingNew], true);
        r_.Progress(0);
        r_.ShowProgress(true);
        r_.Line(t_[Text::kScanningFolders], true);
        std::vector<int64_t> ll;
        Identify(ll, res_.unidentified);
        res_.identified = static_cast<int64_t>(ll.size());
        r_.Progress(0);
        const std::string tmp = T("tmpactual");
        db_.Exec("DROP TEMPORARY TABLE IF EXISTS " + tmp);
        db_.Exec("CREATE TEMPORARY TABLE " + tmp +
                 " (`bookid` int(11) NOT NULL, PRIMARY KEY (`bookid`)) ENGINE=MEMORY");
        r_.Line(t_[Text::kUniqueBooksFound] + ": " + std::to_string(ll.size()), true);
        r_.Line(t_[Text::kFillingTempTable], true);
        // A book the missing half read as marked gives no row: only the others go.
        std::vector<int64_t> unmarked;
        for (int64_t id : ll)
            if (!Marked(id)) unmarked.push_back(id);
        for (size_t i = 0; i < unmarked.size(); i += kIdsPerInsert) {
            std::string sql = "INSERT IGNORE INTO " + tmp + " VALUES ";
            for (size_t k = i; k < std::min(unmarked.size(), i + kIdsPerInsert); ++k)
                sql.append(k > i ? ",(" : "(").append(cat::SqlInt(unmarked[k])).append(")");
            db_.Exec(sql);
        }
        r_.Progress(0);
        r_.Line(t_[Text::kProcessing], true);
        // Every identified book without a mark (a mark with no date is a mark too).
        std::vector<MarkedBook> rows;
        if (!unmarked.empty())
            rows = ReadBooks("FROM " + tmp + " t JOIN " + T("svbook") + " b ON b.bookid = t.bookid",
                             "WHERE NOT EXISTS (SELECT 1 FROM " + T("svdownloaddata") +
                                 " d WHERE d.bookid = b.bookid)",
                             0);
        // Stopped while the folders were read, or now: no row is written.
        if (identify_stopped_ || (!rows.empty() && Stop())) {
            outcome_ = run::Outcome::Cancelled();
            r_.Line(t_[Text::kScanCancelled], true);
            r_.ListChanged(written_);
            db_.Exec("DROP TEMPORARY TABLE IF EXISTS " + tmp);
            return false;
        }
        if (!ll.empty()) {
            if (!rows.empty()) r_.Status(rows.back().file_name);
            WriteRows(rows, 2);
            res_.added = static_cast<int64_t>(rows.size());
        }
        r_.Progress(100);
        r_.ListChanged(written_);
        LogCount(t_[Text::kNewBooksFound], res_.added);
        if (!res_.unidentified.empty()) {
            r_.Line(t_[Text::kUnknownBooksFound] + ": " + std::to_string(res_.unidentified.size()) +
                        ".",
                    false);
            for (const auto& path : res_.unidentified) r_.Line(path, false);
        }
        r_.Line(t_[Text::kNewSearchDone], true);
        db_.Exec("DROP TEMPORARY TABLE IF EXISTS " + tmp);
        return true;
    }

    cat::Connection& db_;
    const ScanOptions& o_;
    const ActualTexts& t_;
    ScanReport& r_;
    const run::CancelToken& cancel_;
    ScanCounts& res_;
    run::Outcome outcome_;
    CollectionWalk walk_;
    bool identify_stopped_ = false;  // the new half was stopped while it read the folders
    // The ids of the books the missing half read, sorted (when it read them).
    std::vector<int64_t> marked_ids_;
    bool marked_read_ = false;
    // Rows written to svactual since it was emptied, as the server counted them.
    int64_t written_ = 0;
    std::map<std::string, std::string> coll_;  // COLLATE clauses of svbook's columns
};

}  // namespace

run::Outcome RunScan(const ScanArgs& args, ScanReport& report, const run::CancelToken& cancel) {
    return Scanner(args, report, cancel).Run();
}

}  // namespace plug::actual
