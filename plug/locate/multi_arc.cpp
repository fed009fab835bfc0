// Book location in multi-book archives: zip archives named by the range of book
// ids they hold, searched for a short list of candidate entry names.
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "plug/config/settings.h"
#include "plug/locate/archive.h"
#include "plug/locate/book_names.h"
#include "plug/locate/file_index.h"
#include "plug/locate/locate.h"
#include "plug/misc/file_mask.h"
#include "plug/misc/paths.h"
#include "plug/misc/regex.h"

namespace plug::locate {

namespace {

class BadBookId : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

int64_t ReadBookId(const std::string& book_id) {
    auto id = platform::ParseInteger(book_id);
    if (!id) throw BadBookId("'" + book_id + "' is not a valid integer value");
    return *id;
}

// An archive whose path names an id range (through the settings' pattern and
// replacement).
struct RangeArchive {
    std::string path;
    int64_t first, last;
};

// Every "*.zip" under the searched BookLocation folders whose path names a
// range, folder by folder in the walk's order. The list stays while the
// folders' files and the pattern stay the same, so that a lookup after the
// first tests no name against the pattern. Throws RegexError for an invalid
// pattern (when there is an archive to test).
std::shared_ptr<const std::vector<RangeArchive>> RangeArchives(const platform::IniFile& ini) {
    const std::vector<std::string> folders = settings::SearchedBookLocations(ini);
    const std::string pattern = settings::ReadRegex(ini);
    const std::string replacement = settings::ReadReplacement(ini);
    struct Kept {
        std::vector<uint64_t> version;
        std::shared_ptr<const std::vector<RangeArchive>> archives;
    };
    static std::mutex mutex;
    static std::map<std::string, Kept> kept;
    std::string key = pattern;
    key.append(1, '\0').append(replacement);
    for (const auto& f : folders) key.append(1, '\0').append(f);

    std::vector<std::string> zips;
    std::vector<uint64_t> version;
    {
        IndexedFolders collection(folders);
        version = collection.Version();
        std::lock_guard<std::mutex> lock(mutex);
        if (auto it = kept.find(key);
            it != kept.end() && !version.empty() && it->second.version == version)
            return it->second.archives;
        collection.Select("*.zip", zips);
    }
    auto archives = std::make_shared<std::vector<RangeArchive>>();
    for (const auto& zip : zips) {
        std::string first, second;
        SplitRange(RegexReplace(zip, pattern, replacement).value_or(""), first, second);
        auto lo = platform::ParseInteger(first), hi = platform::ParseInteger(second);
        if (lo && hi) archives->push_back({zip, *lo, *hi});
    }
    if (!version.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        if (kept.size() > 64) kept.clear();
        kept[key] = Kept{version, archives};
    }
    return archives;
}

struct Found {
    uint64_t index = 0;
    size_t candidate = 0;
};

// Looks for the candidates, in order, among the archive's entries, each time in
// archive order. The names are read once; reading them one candidate at a time
// would give the same answer, since an entry that cannot be read ends every
// candidate's pass at the same place.
class ArchiveEntries {
  public:
    explicit ArchiveEntries(const ZipReader& zip) : listing_(ListNames(zip)) {}

    std::optional<Found> Find(const std::vector<std::string>& candidates) const {
        for (size_t c = 0; c < candidates.size(); ++c)
            for (size_t i = 0; i < listing_.names.size(); ++i)
                if (listing_.names[i] == candidates[c]) return Found{i, c};
        return std::nullopt;
    }

  private:
    Listing listing_;
};

bool UsableFileName(const std::string& name) {
    return !name.empty() && name != "." && name != "..";
}

// The first archive of the settings, in their order, whose id range holds the
// book and whose entries answer one of the candidates, open, with its hit; an
// archive that cannot be read holds nothing. Throws BadBookId and RegexError.
struct RangeHit {
    std::string archive;
    std::optional<ZipReader> zip;
    std::optional<ArchiveEntries> entries;
    Found found;
};

std::optional<RangeHit> FindInRangeArchives(const platform::IniFile& ini,
                                            const std::string& book_id,
                                            const std::vector<std::string>& candidates) {
    const int64_t id = ReadBookId(book_id);
    const auto archives = RangeArchives(ini);
    for (const auto& [archive, first, last] : *archives) {
        if (id < first || id > last) continue;
        RangeHit hit{archive, std::nullopt, std::nullopt, {}};
        try {
            hit.zip.emplace(archive);
            hit.entries.emplace(*hit.zip);
            if (auto found = hit.entries->Find(candidates)) {
                hit.found = *found;
                return hit;
            }
        } catch (const ArchiveError&) {
        }
    }
    return std::nullopt;
}

}  // namespace

void FindFromArc(const std::string& book_id, const std::string& file_name, const std::string& ext,
                 const std::string& ini_name, std::string& arc_name, std::string& fbd_name,
                 std::string& book_name) {
    book_name.clear();
    arc_name.clear();
    fbd_name.clear();
    const platform::IniFile ini(ini_name);
    if (!settings::ReadFormats(ini)[9]) return;

    const std::vector<std::string> candidates =
        ArcCandidates(book_id, file_name, platform::ToLower(ext) == "fb2", true);
    if (auto hit = FindInRangeArchives(ini, book_id, candidates)) {
        arc_name = hit->archive;
        book_name = candidates[hit->found.candidate];
    }
}

void FindAndExtractFromArc(const std::string& book_id, const std::string& extract_path,
                           const std::string& file_name, const std::string& ext,
                           const std::string& ini_name, std::string& out_name) {
    out_name.clear();
    const platform::IniFile ini(ini_name);
    if (!settings::ReadFormats(ini)[9]) return;
    if (!platform::DirectoryExists(extract_path) && !platform::ForceDirectories(extract_path))
        return;

    // Only the lower-case type counts here. A copy left by an earlier call
    // answers first; a name made of an empty value names no copy.
    const bool fb2 = ext == "fb2";
    const std::string suffix = fb2 ? ".fb2" : "";
    const std::pair<const std::string*, std::string> copies[] = {{&file_name, file_name},
                                                                 {&book_id, book_id},
                                                                 {&file_name, "_" + file_name},
                                                                 {&file_name, "__" + file_name}};
    for (const auto& [value, n] : copies) {
        if (value->empty()) continue;
        std::string name = SafeFileName(n + suffix);
        if (platform::FileExists(extract_path + name)) {
            out_name = std::move(name);
            return;
        }
    }

    const std::vector<std::string> candidates = ArcCandidates(book_id, file_name, fb2, false);
    // The first matching entry ends the call, whether it can be written or not.
    if (auto hit = FindInRangeArchives(ini, book_id, candidates)) {
        std::string target = SafeFileName(candidates[hit->found.candidate]);
        if (UsableFileName(target) && hit->zip->Extract(hit->found.index, extract_path + target))
            out_name = std::move(target);
    }
}

}  // namespace plug::locate
