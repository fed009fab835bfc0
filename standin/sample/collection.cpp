/*
 * Builds a sample book collection on disk and returns one record per book telling where it lies.
 * MakeCollection first writes the single books, cycling through the naming schemes and through
 * plain, zipped and described forms, then the archives that cover ranges of ids. Text, author,
 * title and MD5 field all derive from the id, so equal options give equal book contents and names.
 * WriteManifest prints the records as a table, while WriteZip is a separate writer on libzip that
 * MakeCollection does not use.
 */
#include "standin/sample/collection.h"

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "standin/sample/collection_zip.h"

namespace sample {

namespace fs = std::filesystem;

namespace {

// Deleter for an archive that was not closed: it drops the pending changes, so an exception in
// WriteZip writes no half-filled zip.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};

std::string ZipErrorText(zip_t* z) { return z ? zip_strerror(z) : "no archive"; }

// Going through u8string makes the path class read the bytes as UTF-8; a plain std::string would
// be taken in the platform's narrow encoding, which spoils Cyrillic names on Windows.
fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string FromU8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

// Replaces an existing file. A failed open is caught by the check after the write, because writing
// to an unopened stream leaves it in a failed state.
void WriteFile(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + FromU8(path));
}

// Authors and titles for the names; some Cyrillic, some in upper case, so that
// the lookups' lower-casing is exercised.
const char* const kAuthors[] = {"Tolstoy", "ДОСТОЕВСКИЙ", "Chekhov", "Пушкин", "Gogol"};
const char* const kTitles[] = {"War and Peace", "Идиот", "The Steppe", "Метель", "Viy"};

std::string Author(int64_t id) { return kAuthors[id % 5]; }
// The title moves on once every five ids while the author changes with each, so the 25 pairs all
// occur before one repeats. Id 7 gives author 7 % 5 = 2, Chekhov, and title 7 / 5 = 1, Идиот. Ids
// must not be negative, or the index would be.
std::string Title(int64_t id) { return kTitles[(id / 5) % 5]; }

// Six is a minimum width: 42 gives 000042, while 1234567 keeps its seven digits.
std::string Pad6(int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%06lld", static_cast<long long>(v));
    return buf;
}

}  // namespace

void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int err = 0;
    std::unique_ptr<zip_t, ZipDiscard> z(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!z) throw std::runtime_error("cannot create " + path);
    for (const auto& e : entries) {
        // The 0 leaves the buffer with the caller. libzip reads it only in zip_close, so `entries`
        // must stay unchanged until then.
        zip_source_t* src = zip_source_buffer(z.get(), e.data.data(), e.data.size(), 0);
        if (!src) throw std::runtime_error(ZipErrorText(z.get()));
        zip_flags_t flags = e.mark == ZipEntry::Mark::kUtf8   ? ZIP_FL_ENC_UTF_8
                            : e.mark == ZipEntry::Mark::kNone ? ZIP_FL_ENC_CP437
                                                              : ZIP_FL_ENC_GUESS;
        // On success the archive takes over the source, so only the failure branch may free it.
        zip_int64_t idx = zip_file_add(z.get(), e.name.c_str(), src, flags);
        if (idx < 0) {
            zip_source_free(src);
            throw std::runtime_error("cannot add " + e.name + ": " + ZipErrorText(z.get()));
        }
        zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(idx),
                                 e.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
    }
    // The file is written here. If that fails the handle stays valid and the deleter discards it;
    // if it succeeds the handle is already freed, hence the release below, which prevents a second
    // free.
    if (zip_close(z.get()) != 0)
        throw std::runtime_error("cannot write " + path + ": " + ZipErrorText(z.get()));
    z.release();
}

// Title and author go into the XML unescaped, so entries added to the tables must not contain
// markup characters such as & or <.
std::string BookText(int64_t id) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description>"
           "<title-info><book-title>" +
           Title(id) + "</book-title><author><last-name>" + Author(id) +
           "</last-name></author></title-info><document-info><id>" + std::to_string(id) +
           "</id></document-info></description><body><p>Book " + std::to_string(id) +
           ".</p></body></FictionBook>\n";
}

std::string DescriptionText(int64_t id) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<fbd><id>" + std::to_string(id) +
           "</id><title>" + Title(id) + "</title></fbd>\n";
}

// Not a digest of the book's text, only a value of the same shape computed from the id. Every step
// of the mix can be undone, so different ids give different first halves.
std::string Md5For(int64_t id) {
    // Two rounds of a 64-bit mix give 32 hex digits that differ from book to book.
    auto mix = [](uint64_t x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    };
    uint64_t a = mix(static_cast<uint64_t>(id)), b = mix(a);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return buf;
}

std::vector<Book> MakeCollection(const CollectionOptions& o) {
    const fs::path root = U8(o.root);
    fs::create_directories(root);
    std::vector<Book> books;
    books.reserve(static_cast<size_t>(o.single_books) +
                  static_cast<size_t>(o.archives) * static_cast<size_t>(o.per_archive));
    // A zero or negative setting falls back to 1000 files per folder.
    const int per_folder = o.files_per_folder > 0 ? o.files_per_folder : 1000;
    fs::path folder;
    for (int64_t j = 0; j < o.single_books; ++j) {
        // Also true for j = 0, so `folder` is set before its first use. With 1000 per folder, book
        // 999 goes to books-000000 and book 1000 starts books-000001.
        if (j % per_folder == 0) {
            folder = root / ("books-" + Pad6(j / per_folder));
            fs::create_directories(folder);
        }
        Book b;
        b.id = o.first_id + j;
        b.md5 = Md5For(b.id);
        // Cycles through scheme values 1 to 8, or 1 to 7 without tree books, so the cast depends
        // on the numbering of Scheme.
        b.scheme = static_cast<Scheme>(1 + j % (o.tree_books ? 8 : 7));
        // Changes every eight books: 0 to 7 give 0, 8 to 15 give 1, 16 to 23 give 2. With eight
        // schemes, 24 books therefore cover each scheme in each variant.
        const int variant = static_cast<int>((j / 8) % 3);  // plain, zipped, with description
        const std::string id = std::to_string(b.id);
        b.file_name = "Author_Title_" + id;
        const std::string text = BookText(b.id);
        std::string name;  // of the file in `folder`, for the plain schemes
        bool zipped = false;
        switch (b.scheme) {
            case Scheme::kId:
                zipped = variant == 1;
                // This variant stays unzipped, so the description is written as a separate file
                // next to the book.
                b.with_description = variant == 2;
                name = id + (zipped ? ".zip" : ".fb2");
                break;
            case Scheme::kIdSpace:
                name = id + " " + Author(b.id) + " - " + Title(b.id) + ".fb2";
                break;
            case Scheme::kIdDots:
                name = Author(b.id) + " - " + Title(b.id) + "." + id + ".fb2";
                break;
            case Scheme::kFileNameExt:
                zipped = variant == 1;
                name = b.file_name + (zipped ? ".zip" : ".fb2");
                break;
            case Scheme::kFileName:
                // Here the recorded file name includes the extension; under kFileNameExt it does
                // not.
                b.file_name += ".fb2";
                name = b.file_name;
                break;
            case Scheme::kMd5:
                zipped = variant != 0;
                b.with_description = variant == 2;  // inside the zip
                name = b.md5 + (zipped ? ".zip" : ".fb2");
                break;
            case Scheme::kCutMd5:
                // Drops the first six of the 32 digits, so the name carries only the last 26.
                name = "book_" + b.md5.substr(6) + ".fb2";
                break;
            case Scheme::kTree: {
                // The first two pairs of digits name two folder levels under the root, so these
                // books lie outside the numbered folders.
                fs::path dir = root / b.md5.substr(0, 2) / b.md5.substr(2, 2);
                fs::create_directories(dir);
                b.path = FromU8(dir / (b.md5 + ".zip"));
                b.entry = id + ".fb2";
                b.with_description = variant == 2;
                std::vector<RawEntry> entries;
                // The description comes before the book here but after it in the zips written
                // further down, so the position of an entry does not tell which is which.
                if (b.with_description)
                    entries.push_back(
                        {.name = id + ".fbd", .data = DescriptionText(b.id), .deflate = true});
                entries.push_back({.name = b.entry, .data = text, .deflate = true});
                WriteRawZip(b.path, entries);
                books.push_back(std::move(b));
                // Continues the outer loop: this book is written and recorded already, and the
                // shared code below would write it again under an empty name.
                continue;
            }
            case Scheme::kRange:
                break;
        }
        b.path = FromU8(folder / U8(name));
        if (zipped) {
            // Set only for zipped books; the path names the archive and the entry the book inside
            // it.
            b.entry = id + ".fb2";
            std::vector<RawEntry> entries{{.name = b.entry, .data = text, .deflate = true}};
            if (b.with_description)
                entries.push_back(
                    {.name = id + ".fbd", .data = DescriptionText(b.id), .deflate = true});
            WriteRawZip(b.path, entries);
        } else {
            WriteFile(U8(b.path), text);
            if (b.with_description) WriteFile(folder / U8(id + ".fbd"), DescriptionText(b.id));
        }
        books.push_back(std::move(b));
    }

    if (o.archives > 0) {
        const fs::path dir = root / "archives";
        fs::create_directories(dir);
        for (int k = 0; k < o.archives; ++k) {
            // Ranges follow each other without gaps, both ends included. With first_archive_id
            // 1000 and per_archive 100, k = 2 covers 1200 to 1299 and, being even, is named
            // fb2-001200-001299.zip.
            const int64_t lo = o.first_archive_id + static_cast<int64_t>(k) * o.per_archive;
            const int64_t hi = lo + o.per_archive - 1;
            const std::string range = Pad6(lo) + "-" + Pad6(hi);
            const std::string path =
                FromU8(dir / ((k % 2 == 0 ? "fb2-" : "f.fb2.") + range + ".zip"));
            RawZipWriter zip(path);
            for (int64_t id = lo; id <= hi; ++id) {
                Book b;
                b.id = id;
                b.md5 = Md5For(id);
                b.file_name = std::to_string(id);
                b.scheme = Scheme::kRange;
                b.path = path;
                b.entry = b.file_name + ".fb2";
                // Must come before the move below, which would leave b.entry with unspecified
                // contents.
                zip.Add({.name = b.entry, .data = BookText(id), .deflate = true});
                books.push_back(std::move(b));
            }
            zip.Finish();
        }
    }
    return books;
}

// One line of seven tab-separated columns per book, without a header. Values are not escaped, so
// they must contain no tab or line break.
void WriteManifest(std::ostream& out, const std::vector<Book>& books) {
    for (const auto& b : books)
        out << static_cast<int>(b.scheme) << '\t' << b.id << '\t' << b.md5 << '\t' << b.file_name
            << '\t' << b.ext << '\t' << b.path << '\t' << b.entry << '\n';
}

}  // namespace sample
