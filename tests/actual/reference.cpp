/*
 * Works out the rows a scan should leave in svactual, without writing to the database. Missing
 * goes from marked books to files, Added from files to unmarked books, and both append to one
 * shared result through Row. ReferenceScan runs the halves the options ask for, then sorts the
 * rows and the unidentified paths so that the order of discovery does not matter.
 */
#include "tests/actual/reference.h"

#include <algorithm>
#include <set>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/actual/names.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/locate/book_names.h"
#include "plug/locate/locate.h"
#include "plug/misc/file_mask.h"
#include "plug/misc/find_files.h"

namespace actual_test {

namespace act = plug::actual;
namespace cat = plug::catalogue;
using cat::SqlString;

namespace {

// State of one reference run. It holds references to the caller's connection, options and settings
// path, so it must not outlive them.
struct Ref {
    cat::Connection& db;
    const act::ScanOptions& o;
    const std::string& ini;
    ReferenceResult res;

    std::string T(std::string_view t) { return cat::SqlTable(o.library, t); }
    bool F(int i) const { return o.formats[i]; }

    // The id goes into the SQL unquoted, so it has to be one read from the catalogue. A book
    // without authors gives an empty string.
    std::string Author(const std::string& id) {
        auto q =
            db.Open("select fullname from " + T("svauthor") + " left join " + T("svauthorname") +
                    " using(authorid) where bookid=" + id + " order by authorid");
        return q.Next() ? q.Str(size_t{0}) : std::string();
    }
    void Row(const std::string& id, const std::string& ext, const std::string& title,
             const std::string& fn, int status) {
        // Seven fields, the sixth left empty, with status 1 for missing and 2 for new:
        // "1|fb2|Author|Title|one||2".
        res.rows.push_back(id + "|" + ext + "|" + Author(id) + "|" + title + "|" + fn + "||" +
                           std::to_string(status));
    }

    // ExistsBook over the lower-cased names.
    bool ExistsBook(const std::string& fn_in, const std::string& id, const std::string& md5_in,
                    const std::vector<std::string>& l) {
        // The names in l must be lower-cased already; only the catalogue's values are lowered
        // here. The order of the tests is free, since any hit returns true.
        const std::string fn = platform::ToLower(fn_in), md5 = platform::ToLower(md5_in);
        const std::string tail = plug::locate::CutMd5(md5);
        for (const auto& n : l) {
            // The dot ends the number: "101." starts "101.fb2" but not "1010.fb2".
            if (F(1) && n.rfind(id + ".", 0) == 0) return true;
            // An empty string is a prefix of every name, so without the emptiness check a book
            // with no md5 would match the first file.
            if (F(6) && !md5.empty() && n.rfind(md5, 0) == 0) return true;
            if (F(7) && !tail.empty() && n.find(tail) != std::string::npos) return true;
            if (F(2) && n.rfind(id + " ", 0) == 0) return true;
            if (F(3) && n.find("." + id + ".") != std::string::npos) return true;
            if (F(5) && !fn.empty() && n == fn) return true;
            // The name may stand anywhere before a dot: "some_name." is found in "x
            // some_name.fb2.zip", but not in a bare "some_name".
            if (F(4) && !fn.empty() && n.find(fn + ".") != std::string::npos) return true;
        }
        return false;
    }
    // The lookups' masks over the names.
    bool ByMasks(const std::string& fn, const std::string& id, const std::string& md5,
                 const std::vector<std::string>& l) {
        const std::string cut = plug::locate::CutMd5(md5);
        // Catalogue values go in unescaped, so their wildcards work: the name "Vol*" can match
        // "volume 2.fb2", which the plain search for "vol*." misses. Empty values give an empty
        // mask, which the loop skips.
        const std::pair<int, std::string> masks[] = {{1, id + ".*"},
                                                     {2, id + " *.*"},
                                                     {3, "*." + id + ".*"},
                                                     {4, fn.empty() ? "" : fn + ".*"},
                                                     {5, fn},
                                                     {6, md5.empty() ? "" : md5 + "*"},
                                                     {7, cut.empty() ? "" : "*" + cut + "*"}};
        for (const auto& [scheme, mask] : masks) {
            if (!F(scheme) || mask.empty()) continue;
            // A value that makes an invalid mask finds nothing by that scheme, and the remaining
            // masks are still tried.
            try {
                plug::FileMask m(mask);
                for (const auto& n : l)
                    if (m.MatchesLower(n)) return true;
            } catch (const plug::InvalidMaskError&) {
            }
        }
        return false;
    }
    bool InTree(const std::string& md5) {
        // Two two-character folder names are cut from the md5, so it needs at least four
        // characters. Separators, colons and dots are refused because the value becomes part of a
        // path: "0123..." leads to 01, then 23, then the zip named after the full value.
        if (md5.size() < 4 || md5.find_first_of("/\\:.") != std::string::npos) return false;
        for (const auto& folder : o.collection_folders)
            if (platform::FileExists(folder + md5.substr(0, 2) + platform::kPathDelim +
                                     md5.substr(2, 2) + platform::kPathDelim + md5 + ".zip"))
                return true;
        return false;
    }
    bool InArchive(const std::string& id, const std::string& fn, const std::string& ext) {
        std::string arc, fbd, name;
        // The archive lookup itself.
        plug::locate::FindFromArc(id, fn, ext, ini, arc, fbd, name);
        return !arc.empty();
    }

    void Missing() {
        bool md5_only = F(8);
        for (int i = 1; i <= 7; ++i) md5_only = md5_only && !F(i);
        std::vector<std::string> l;
        bool any = false;
        for (int i = 1; i <= 7; ++i) any = any || F(i);
        // Formats 1 to 7 work on file names, so the folders are walked once when one of them is
        // on. Formats 8 and 9 look on disk by themselves and need no list.
        if (any)
            for (const auto& folder : o.collection_folders) plug::FindFiles(folder, "*", l, true);
        // Matching is by bare lower-cased name; the folder a file lies in plays no part for
        // formats 1 to 7.
        for (auto& n : l) n = platform::ToLower(platform::ExtractFileName(n));
        // The inner join drops marks whose book is not in the catalogue, so they yield no row.
        auto q = db.Open("select * from " + T("svbook") + " join " + T("svdownloaddata") +
                         " using (bookid)");
        while (q.Next()) {
            const std::string id = q.Str("bookid"), fn = q.Str("filename"), md5 = q.Str("md5"),
                              ext = q.Str("ext");
            bool present = any && (ExistsBook(fn, id, md5, l) || ByMasks(fn, id, md5, l));
            present = present || (F(8) && InTree(md5)) || (F(9) && InArchive(id, fn, ext));
            if (!present) Row(id, ext, q.Str("title"), fn, 1);
        }
    }

    // The condition is pasted in as it is, so callers must escape its values first. No match gives
    // nullopt, which lets the next rule try.
    std::optional<std::string> First(const std::string& where) {
        auto q = db.Open("select BookId, FileName from " + T("svbook") + "\n" + where +
                         " order by BookId limit 1");
        if (q.Next()) return q.Str(size_t{0});
        return std::nullopt;
    }
    std::optional<std::string> ByName(const std::string& n) {
        // An empty name is not looked up, as it would match books whose stored file name is empty.
        return n.empty() ? std::nullopt : First("where FileName=" + SqlString(db, n));
    }
    std::optional<std::string> ByMd5(const std::string& pattern) {
        // The escape character has to agree with the one LikeExactly puts before wildcards.
        return First("where md5 like " + SqlString(db, pattern) + " escape '!'");
    }

    void Added() {
        std::vector<std::string> files;
        for (const auto& folder : o.book_locations) plug::FindFiles(folder, "*", files, true);
        if (!o.dlpath.empty()) plug::FindFiles(o.dlpath, "*", files, true);
        std::set<std::string> ll;
        // The rules run in a fixed order and the first to yield an id wins, which is what the
        // repeated !id checks ensure.
        for (const auto& path : files) {
            const std::string name = platform::ExtractFileName(path);
            // Multi-book archives are skipped outright, counting as neither identified nor
            // unidentified.
            if (name.empty() || act::IsMultiArc(name, o.replacement)) continue;
            const std::string lower = platform::ToLower(name);
            std::optional<std::string> id;
            const bool zip = platform::ToLower(platform::ExtractFileExt(name)) == ".zip";
            if (F(8) && zip) {
                const std::string n(act::StripExt(lower));
                // The stem alone is not enough: the path must also hold the two folders cut from
                // it, so a 32-character zip lying elsewhere is left to the later rules.
                if (n.size() == 32 &&
                    path.find(n.substr(0, 2) + platform::kPathDelim + n.substr(2, 2) +
                              platform::kPathDelim + n) != std::string::npos)
                    id = ByMd5(act::LikeExactly(n));
            }
            if (!id && (F(1) || F(2) || F(3))) {
                // A zip loses its extension first, so "204.zip" is tried as "204", while "201.fb2"
                // is passed whole.
                const std::string n =
                    act::BookIdFromName(zip ? act::StripExt(name) : name, o.formats);
                if (!n.empty()) id = First("where BookId=" + SqlString(db, n));
            }
            if (!id && F(5)) id = ByName(name);
            if (!id && F(4)) {
                const std::string_view n = act::StripExt(name);
                id = ByName(std::string(n));
                // Tried with one extension off, then two: "Stem2.fb2.zip" is looked up as
                // "Stem2.fb2" and then as "Stem2".
                if (!id) id = ByName(std::string(act::StripExt(n)));
            }
            if (!id && F(6)) {
                const std::string n(act::StripExt(act::StripExt(lower)));
                // Shorter names cannot be a full md5 and cost no query. The pattern has no added
                // wildcard, so the whole value must match.
                if (act::CharLength(n) >= 32) id = ByMd5(act::LikeExactly(n));
            }
            if (!id && F(7)) {
                const std::string n(act::StripExt(name));
                // 26 lower-case hex digits are an md5 without its first six, matched against the
                // end of the stored value. Having no wildcards among them, they need no escaping.
                // "book_" before the digits makes the stem too long, so such a file stays
                // unidentified here.
                bool hex = n.size() == 26;
                for (char c : n) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
                if (hex) id = ByMd5("%" + n);
            }
            if (id) {
                ++res.identified;
                // Several files of one book raise the count each time, but the set gives the book
                // one row.
                ll.insert(*id);
            } else {
                res.unidentified.push_back(path);
            }
        }
        for (const auto& id : ll) {
            auto mark = db.Open("select 1 from " + T("svdownloaddata") + " where bookid=" + id);
            // Any mark drops the book, dated or not. Its file has already been counted as
            // identified.
            if (mark.Next()) continue;
            auto q = db.Open("select * from " + T("svbook") + " where bookid=" + id);
            if (q.Next()) Row(id, q.Str("ext"), q.Str("title"), q.Str("filename"), 2);
        }
    }
};

}  // namespace

ReferenceResult ReferenceScan(cat::Connection& db, const act::ScanOptions& o,
                              const std::string& ini_name) {
    Ref r{db, o, ini_name, {}};
    if (o.missing) r.Missing();
    if (o.added) r.Added();
    std::sort(r.res.rows.begin(), r.res.rows.end());
    std::sort(r.res.unidentified.begin(), r.res.unidentified.end());
    // The explicit move is needed because a member of a local object, unlike the object itself,
    // would be copied on return.
    return std::move(r.res);
}

}  // namespace actual_test
