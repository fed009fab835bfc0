// Book location in single-book files: the seven name masks over the whole
// collection and the fixed checksum tree of zip archives.
#include "plug/locate/locate.h"

#include <optional>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "plug/config/settings.h"
#include "plug/locate/archive.h"
#include "plug/locate/book_names.h"
#include "plug/locate/file_index.h"
#include "plug/misc/file_mask.h"
#include "plug/misc/paths.h"

namespace plug::locate {

namespace {

bool AnyScheme(const settings::Formats& f, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (f[i]) return true;
    return false;
}

// Lists the archive into the two outputs: the last description entry and the last
// other entry. An unreadable name ends the listing with the outputs as they are.
void ListArchive(const ZipReader& zip, std::string& fbd_name, std::string& book_name) {
    for (uint64_t i = 0; i < zip.Count(); ++i) {
        std::string name = zip.Name(i);
        (IsDescriptionName(name) ? fbd_name : book_name) = std::move(name);
    }
}

// Extracts every entry that is not a description into `extract_path`; `out_name`
// follows the last entry written. Folder entries are not files and are passed
// over; an entry stored with sub-folders lands in the same sub-folders.
void ExtractBooks(ZipReader& zip, const std::string& extract_path, std::string& out_name) {
    for (uint64_t i = 0; i < zip.Count(); ++i) {
        std::string name = zip.Name(i);
        if (IsDescriptionName(name) || zip.IsFolderEntry(i)) continue;
        std::string rel = SafeEntryPath(name);
        if (rel.empty()) continue;
        std::string target = extract_path + rel;
        if (rel.find(platform::kPathDelim) != std::string::npos &&
            !platform::ForceDirectories(platform::ExtractFilePath(target)))
            continue;
        if (zip.Extract(i, target)) out_name = std::move(target);
    }
}

// The paths selected by the first of the seven masks that selects any. An
// invalid mask ends the selection with what was gathered before it (it is
// found invalid only when the collection holds a file).
std::vector<std::string> SelectMatches(const std::vector<std::string>& folders,
                                       const settings::Formats& f, const std::string& book_id,
                                       const std::string& md5, const std::string& file_name) {
    const std::array<std::string, 8> masks = SchemeMasks(f, book_id, md5, file_name);
    IndexedFolders collection(folders);
    std::vector<std::string> matches;
    for (int s = 1; s <= 7 && matches.empty(); ++s) {
        if (masks[s].empty() || collection.Empty()) continue;
        try {
            collection.Select(masks[s], matches);
        } catch (const InvalidMaskError&) {
            break;
        }
    }
    return matches;
}

// Whether a found file is to be opened as a zip archive: by its extension, or,
// unless it is ".zip" or ".epub", by its first four bytes (which throws
// FileIoError for a file that cannot be read or is too short).
bool PassesZipTest(const std::string& lower_path, const std::string& path) {
    std::string ext = platform::ExtractFileExt(lower_path);
    if (ext == ".zip") return true;
    if (ext == ".epub") return false;
    auto head = ReadFileHead(path);
    return head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
}

// What the local lookup finds: the checksum tree's archive, or else the files
// of the collection that the first selecting mask selects. Nothing when the
// settings switch the schemes it would need off.
struct LocalHits {
    std::optional<std::string> tree;
    std::vector<std::string> matches;
};

std::optional<LocalHits> LookUpLocal(const std::string& ini_name, const std::string& book_id,
                                     const std::string& md5, const std::string& file_name) {
    const platform::IniFile ini(ini_name);
    const settings::Formats f = settings::ReadFormats(ini);
    if (!AnyScheme(f, 1, 8)) return std::nullopt;
    const std::vector<std::string> folders = settings::CollectionFolders(ini);
    if (f[8])
        if (auto tree = FindTreeArchive(folders, md5)) return LocalHits{std::move(tree), {}};
    if (!AnyScheme(f, 1, 7)) return std::nullopt;
    return LocalHits{std::nullopt, SelectMatches(folders, f, book_id, md5, file_name)};
}

}  // namespace

void FindFromLocalFile(const std::string& book_id, const std::string& md5,
                       const std::string& file_name, const std::string& ini_name,
                       std::string& arc_name, std::string& fbd_name, std::string& book_name) {
    arc_name.clear();
    book_name.clear();
    const auto hits = LookUpLocal(ini_name, book_id, md5, file_name);
    if (!hits) return;
    if (hits->tree) {
        ZipReader zip(*hits->tree);
        arc_name = *hits->tree;
        ListArchive(zip, fbd_name, book_name);
        return;
    }
    const std::vector<std::string>& matches = hits->matches;
    fbd_name.clear();
    if (matches.empty()) return;

    // The last match of each kind stays. Paths are reported lower-cased; the file
    // itself is reached through its path as listed.
    std::string book, book_path;
    for (const auto& p : matches) {
        std::string lower = platform::ToLower(p);
        if (IsDescriptionName(lower)) {
            fbd_name = std::move(lower);
        } else {
            book = std::move(lower);
            book_path = p;
        }
    }
    const bool zip = !book.empty() && PassesZipTest(book, book_path);
    if (fbd_name.empty() && zip) {
        ZipReader reader(book_path);
        book_name.clear();
        arc_name = book;
        ListArchive(reader, fbd_name, book_name);
    } else {
        // A book that came with its own description file is returned as a plain
        // file, even when it is a zip.
        book_name = book;
    }
}

void FindAndExtractFromLocalFile(const std::string& book_id, const std::string& md5,
                                 const std::string& file_name, const std::string& ini_name,
                                 const std::string& extract_path, std::string& out_name) {
    out_name.clear();
    // An extraction folder that does not exist and cannot be made ends the call.
    if (!platform::DirectoryExists(extract_path) && !platform::ForceDirectories(extract_path))
        return;
    const auto hits = LookUpLocal(ini_name, book_id, md5, file_name);
    if (!hits) return;
    if (hits->tree) {
        ZipReader zip(*hits->tree);
        ExtractBooks(zip, extract_path, out_name);
        return;
    }
    // Unlike FindFromLocalFile, the first book match is taken.
    std::string book, book_path;
    for (const auto& p : hits->matches) {
        std::string lower = platform::ToLower(p);
        if (!IsDescriptionName(lower)) {
            book = std::move(lower);
            book_path = p;
            break;
        }
    }
    if (book.empty()) return;

    if (PassesZipTest(book, book_path)) {
        ZipReader zip(book_path);
        ExtractBooks(zip, extract_path, out_name);
    } else {
        std::string target = extract_path + platform::ExtractFileName(book);
        if (platform::CopyFileReplace(book_path, target)) out_name = std::move(target);
    }
}

}  // namespace plug::locate
