#pragma once
// Sample book collections: book files under every naming scheme of the library
// settings file, single-book zips with and without description entries, the
// fixed checksum tree and multi-book archives named by id range. Small ones for
// the tests and the demo, large ones for the benchmark.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace sample {

struct ZipEntry {
    // How the name is stored: left to the library (marked as UTF-8 when it is not
    // ASCII), marked as UTF-8, or as raw bytes without the mark (libzip refuses
    // that for a name that is valid UTF-8).
    enum class Mark { kGuess, kUtf8, kNone };
    std::string name;
    std::string data;
    Mark mark = Mark::kGuess;
    bool compress = true;
};
// Writes a zip archive (replacing the file) with the entries in order. Throws
// std::runtime_error.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);

// A small FictionBook document and a description file for a book.
std::string BookText(int64_t id);
std::string DescriptionText(int64_t id);
// A checksum-like name for a book: 32 lower-case hexadecimal digits derived from
// its id (the lookups use it as a name and never check it against the content).
std::string Md5For(int64_t id);

// Where a book lies: schemes 1 to 9 of the settings file.
enum class Scheme {
    kId = 1,       // <id>.fb2, <id>.zip, <id>.fb2 + <id>.fbd
    kIdSpace,      // "<id> Author - Title.fb2"
    kIdDots,       // "Author - Title.<id>.fb2"
    kFileNameExt,  // <file name>.fb2 or .zip
    kFileName,     // exactly the catalogue file name
    kMd5,          // <md5>.fb2 or .zip
    kCutMd5,       // book_<md5 without its first six digits>.fb2
    kTree,         // <md5[0:2]>/<md5[2:4]>/<md5>.zip
    kRange,        // fb2-NNNNNN-MMMMMM.zip or f.fb2.NNNNNN-MMMMMM.zip holding <id>.fb2
};

struct Book {
    int64_t id = 0;
    std::string md5;
    std::string file_name;  // as the catalogue stores it
    std::string ext = "fb2";
    Scheme scheme = Scheme::kId;
    std::string path;   // the file, or the archive that holds the book
    std::string entry;  // the entry inside `path`, empty for a plain file
    bool with_description = false;
};

struct CollectionOptions {
    std::string root;             // created when missing; ends with a delimiter or not
    int64_t single_books = 90;    // books in single-book files, spread over schemes 1 to 8
    int64_t first_id = 1000;      // id of the first single-book file
    int files_per_folder = 1000;  // single-book files go into sub-folders of this size
    // Scheme 8 among the schemes (its books lie in folder pairs of their own,
    // named by checksum, so it multiplies the folders).
    bool tree_books = true;
    int archives = 2;      // multi-book archives
    int per_archive = 10;  // entries of each
    int64_t first_archive_id = 100001;
};

// Writes the collection and returns its books in the order they were written.
std::vector<Book> MakeCollection(const CollectionOptions& options);

// One line per book, tab-separated: scheme, id, md5, file name, type, path, entry.
void WriteManifest(std::ostream& out, const std::vector<Book>& books);

}  // namespace sample
