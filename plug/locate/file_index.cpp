#include "plug/locate/file_index.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "platform/fs.h"
#include "platform/pump.h"
#include "platform/text.h"
#include "plug/misc/file_mask.h"
#include "plug/misc/find_files.h"

namespace plug::locate {

namespace {

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint32_t kDirBit = 0x80000000u;

// The kinds of keys a name is filed under; a mask of a shape one of them
// serves is answered from the names filed under its key, checked by the mask.
enum KeyKind : uint32_t {
    kWhole = 1,    // the whole name: a mask without wildcards
    kDotPrefix,    // each part before a dot: "X.*"
    kSpacePrefix,  // the part before the first blank: "X *.*"
    kSegment,      // each part between two dots: "*.X.*"
    kExtension,    // "zip" after the last dot: "*.zip", the range archives' mask
    kHexWindow,    // runs of hexadecimal digits (see kWindow): a mask holding one
};
// A run of hexadecimal digits (a checksum) is filed under its windows of 16
// digits that start 0, 8, 16 ... digits into it. A mask holding a run of at
// least 23 (16 + 8 - 1) such digits holds one of those windows, whatever the
// run's place in the name: its windows at offsets 0 to 7 are looked up.
constexpr size_t kWindow = 16, kStride = 8, kMaskRun = kWindow + kStride - 1;

uint32_t Hash(KeyKind kind, std::u16string_view text) {
    uint32_t h = 2166136261u ^ kind;
    for (char16_t c : text) {
        h = (h ^ (c & 0xFF)) * 16777619u;
        h = (h ^ (c >> 8)) * 16777619u;
    }
    return h;
}

bool IsHex(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
// Calls add(kind, key) for every key the lower-cased name is filed under.
template <typename F>
void ForEachKey(std::u16string_view n, F&& add) {
    add(kWhole, n);
    size_t first_dot = n.find(u'.');
    if (first_dot != std::u16string_view::npos) {
        size_t prev = std::u16string_view::npos;
        for (size_t i = first_dot; i < n.size(); ++i) {
            if (n[i] != u'.') continue;
            add(kDotPrefix, n.substr(0, i));
            if (prev != std::u16string_view::npos) add(kSegment, n.substr(prev + 1, i - prev - 1));
            prev = i;
        }
        if (n.substr(prev + 1) == u"zip") add(kExtension, n.substr(prev + 1));
    }
    if (size_t blank = n.find(u' '); blank != std::u16string_view::npos)
        add(kSpacePrefix, n.substr(0, blank));
    for (size_t i = 0; i < n.size();) {
        if (!IsHex(n[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n.size() && IsHex(n[j])) ++j;
        for (size_t w = i; w + kWindow <= j; w += kStride) add(kHexWindow, n.substr(w, kWindow));
        i = j;
    }
}

bool Literal(std::u16string_view s) {
    return std::none_of(s.begin(), s.end(), FileMask::IsWildcard);
}

// The keys that serve a lower-cased mask (every name it matches is filed under
// one of them); none when no key does.
using Keys = std::vector<std::pair<KeyKind, std::u16string>>;
Keys KeysOf(const std::u16string& m) {
    auto ends = [&](std::u16string_view tail) {
        return m.size() >= tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0;
    };
    auto starts = [&](std::u16string_view head) { return m.rfind(head, 0) == 0; };
    if (Literal(m)) return {{kWhole, m}};
    if (ends(u".*") && Literal(m.substr(0, m.size() - 2)))
        return {{kDotPrefix, m.substr(0, m.size() - 2)}};
    if (starts(u"*.") && ends(u".*") && m.size() >= 4) {
        std::u16string mid = m.substr(2, m.size() - 4);
        if (Literal(mid) && mid.find(u'.') == std::u16string::npos) return {{kSegment, mid}};
    }
    if (ends(u" *.*")) {
        std::u16string x = m.substr(0, m.size() - 4);
        if (Literal(x) && x.find(u' ') == std::u16string::npos) return {{kSpacePrefix, x}};
    }
    if (m == u"*.zip") return {{kExtension, u"zip"}};
    // A run of hexadecimal digits inside one literal part of the mask.
    for (size_t i = 0; i < m.size();) {
        if (!IsHex(m[i])) {
            // A set's inside is no literal text: skip to its end.
            if (m[i] == '[') {
                const size_t close = FileMask::SetEnd(m, i);
                i = close == std::u16string::npos ? m.size() : close + 1;
            } else {
                ++i;
            }
            continue;
        }
        size_t j = i;
        while (j < m.size() && IsHex(m[j])) ++j;
        if (j - i >= kMaskRun) {
            Keys keys;
            for (size_t o = 0; o < kStride; ++o)
                keys.emplace_back(kHexWindow, m.substr(i + o, kWindow));
            return keys;
        }
        i = j;
    }
    return {};
}

struct Folder {
    std::string path;  // with its trailing delimiter
    uint32_t parent = kNone;
    uint32_t pos = 0;  // in the parent's listing
    std::optional<platform::FolderId> id;
    std::optional<platform::FolderStamp> stamp;
    bool racy = false;
    bool alive = true;
    int watch = -1;                 // the folder's change notifications, when it has them
    bool changed = false;           // a notification came since it was listed
    std::vector<uint32_t> entries;  // file numbers, and folder numbers with kDirBit
    std::vector<std::pair<std::string, uint32_t>> subfolders;  // name, number
    std::string file_names;  // the files' names, one after another
};

struct File {
    uint32_t folder;
    uint32_t pos;  // in the folder's listing
    uint32_t offset;
    uint16_t length;
    bool alive;
};

struct Key {
    uint32_t hash, file, next;
};

// Appends to a vector that grows by an eighth rather than doubling: the index
// of a large collection grows by a few files at a time after it is built.
// (While an index is first built it grows as vectors do, and is trimmed after.)
template <typename T>
void Append(std::vector<T>& v, T value, bool gently) {
    if (gently && v.size() == v.capacity()) v.reserve(v.size() + v.size() / 8 + 256);
    v.push_back(std::move(value));
}

// Each change of an index takes the next number (see IndexedFolders::Version).
uint64_t g_version = 0;

class Tree;
// Which folders of which indexes each notification watch stands for (two
// indexes may hold one folder: a folder inside another collection folder).
std::map<int, std::vector<std::pair<Tree*, uint32_t>>>& Watchers() {
    static std::map<int, std::vector<std::pair<Tree*, uint32_t>>> watchers;
    return watchers;
}

// The stamps of `folders` (their paths' folders), taken side by side where
// there are many: a stamp is a trip to the system each (on Windows, where
// there are no watches, every folder's on every lookup), and the trips of
// several threads overlap.
std::vector<std::optional<platform::FolderStamp>> StampFolders(
    const std::vector<const std::string*>& folders) {
    std::vector<std::optional<platform::FolderStamp>> stamps(folders.size());
    constexpr size_t kPerThread = 128;  // fewer are not worth a thread
    const size_t threads = std::min<size_t>(
        {4, std::max(1u, std::thread::hardware_concurrency()), folders.size() / kPerThread});
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < folders.size();)
            stamps[i] = platform::StampFolder(*folders[i]);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (auto& t : helpers) t.join();
    return stamps;
}

// The index of one collection folder.
class Tree {
  public:
    explicit Tree(std::string root) : root_(std::move(root)) { Build(); }
    ~Tree() { UnwatchAll(); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // A notification for one of its folders (or a lost one: every folder).
    void MarkChanged(uint32_t d) {
        if (d < folders_.size()) folders_[d].changed = true;
    }
    void MarkAllChanged() { rebuild_ = true; }
    // The watches may have missed a change (a file system mounted or
    // unmounted, notifications the system could not keep): the next refresh
    // compares every folder's stamp, whose identity also tells a mounted
    // folder from the one beneath.
    void MarkRecheck() { recheck_ = true; }

    // Brings the index up to date: lists again each folder whose stamp moved.
    // The first lookup only lists the folders (it costs what the walk costs);
    // the next one files the names under their keys and watches the folders,
    // comparing their stamps once to learn what changed in between.
    void Refresh() {
        if (rebuild_) return Build();
        const bool first = !watching_;
        const bool recheck = recheck_;
        watching_ = true;
        recheck_ = false;
        std::vector<uint32_t> stale;
        if (!platform::StampIdentityExact() && !folders_.empty()) {
            // Where a stamp's identity is no exact one (Windows), the root's
            // volume serial number and folder number are: another drive at the
            // collection's letter, or a volume mounted onto its folder, is a
            // new collection. (Below the root, a volume mounted onto a folder
            // shows the stamps of its own root folder, which the stamps
            // compared below tell from the folder beneath.)
            const auto id = platform::IdentifyFolder(folders_[0].path);
            if (id != folders_[0].id) return Build();
        }
        // A watched folder's notifications tell what changed, but on the
        // first refresh or a recheck; the others' stamps do.
        auto stamped = [&](const Folder& f) { return f.watch < 0 || first || recheck; };
        std::vector<const std::string*> paths;
        if (!first)
            for (const Folder& f : folders_)
                if (f.alive && stamped(f)) paths.push_back(&f.path);
        const std::vector<std::optional<platform::FolderStamp>> stamps = StampFolders(paths);
        size_t next_stamp = 0;
        for (uint32_t d = 0; d < folders_.size(); ++d) {
            if (!folders_[d].alive) continue;
            if (first) WatchFolder(d);
            Folder& f = folders_[d];
            if (!stamped(f)) {
                if (f.changed) stale.push_back(d);
                continue;
            }
            auto stamp = first ? platform::StampFolder(f.path) : stamps[next_stamp++];
            if (stamp && f.stamp && stamp->identity != f.stamp->identity &&
                platform::StampIdentityExact()) {
                // Another folder at the path (a file system mounted on it, or
                // taken off it): its parent lists it anew, as a new folder
                // with a watch of its own; the root, the whole index.
                if (f.parent == kNone) return Build();
                stale.push_back(f.parent);
            } else if (f.racy || stamp != f.stamp || (f.watch >= 0 && f.changed)) {
                stale.push_back(d);
            }
        }
        std::sort(stale.begin(), stale.end());
        stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
        if (!stale.empty() && skipped_)
            return Build();  // a folder met twice: only a whole walk orders them
        for (uint32_t d : stale) {
            if (!folders_[d].alive) continue;
            Relist(d);
            if (rebuild_ || skipped_) return Build();
        }
        if (dead_files_ > live_files_ + 1024) return Build();
        if (!keyed_) FileAll();
    }

    size_t LiveFiles() const { return live_files_; }
    uint64_t Version() const { return version_; }
    void Rebuild() { Build(); }

    void Select(const FileMask& mask, const std::u16string& lower_mask,
                std::vector<std::string>& out) {
        std::vector<uint32_t> hits;
        if (!keyed_) {
            // Not filed yet: every name, in the walk's order.
            for (uint32_t f = 0; f < files_.size(); ++f)
                if (files_[f].alive && mask.Matches(Name(f))) out.push_back(Path(f));
            return;
        }
        if (const Keys keys = KeysOf(lower_mask); !keys.empty()) {
            for (const auto& [kind, text] : keys) {
                const uint32_t h = Hash(kind, text);
                for (uint32_t k = heads_.empty() ? kNone : heads_[h & (heads_.size() - 1)];
                     k != kNone; k = keys_[k].next) {
                    if (keys_[k].hash != h || !files_[keys_[k].file].alive) continue;
                    hits.push_back(keys_[k].file);
                }
            }
            std::sort(hits.begin(), hits.end());
            hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
        } else {
            for (uint32_t f = 0; f < files_.size(); ++f)
                if (files_[f].alive) hits.push_back(f);
        }
        std::erase_if(hits, [&](uint32_t f) { return !mask.Matches(Name(f)); });
        if (hits.size() > 1) {
            std::vector<std::pair<std::vector<uint32_t>, uint32_t>> ordered;
            for (uint32_t f : hits) ordered.emplace_back(WalkKey(f), f);
            std::sort(ordered.begin(), ordered.end());
            for (size_t i = 0; i < hits.size(); ++i) hits[i] = ordered[i].second;
        }
        for (uint32_t f : hits) out.push_back(Path(f));
    }

    void Measure(FileIndexSize& size) const {
        size.files += live_files_;
        size.other_bytes += sizeof(*this) + files_.capacity() * sizeof(File) +
                            keys_.capacity() * sizeof(Key) + heads_.capacity() * sizeof(uint32_t) +
                            folders_.capacity() * sizeof(Folder) + root_.capacity();
        for (const Folder& f : folders_) {
            if (!f.alive) continue;
            ++size.folders;
            size.path_bytes += f.path.size() + f.file_names.size();
            size.other_bytes += f.entries.capacity() * sizeof(uint32_t) +
                                f.subfolders.capacity() * sizeof(f.subfolders[0]) +
                                (f.path.capacity() - f.path.size()) +
                                (f.file_names.capacity() - f.file_names.size());
            for (const auto& n : f.subfolders) size.other_bytes += n.first.capacity();
        }
    }

  private:
    std::string_view Name(uint32_t f) const {
        const File& file = files_[f];
        return std::string_view(folders_[file.folder].file_names).substr(file.offset, file.length);
    }

    std::string Path(uint32_t f) const {
        return folders_[files_[f].folder].path + std::string(Name(f));
    }

    // The file's place in the walk: its folders' places in their parents'
    // listings from the top down, then its own.
    std::vector<uint32_t> WalkKey(uint32_t f) const {
        std::vector<uint32_t> key{files_[f].pos};
        for (uint32_t d = files_[f].folder; folders_[d].parent != kNone; d = folders_[d].parent)
            key.push_back(folders_[d].pos);
        std::reverse(key.begin(), key.end());
        return key;
    }

    void UnwatchAll() {
        for (uint32_t d = 0; d < folders_.size(); ++d) Unwatch(d);
    }
    void Unwatch(uint32_t d) {
        Folder& f = folders_[d];
        if (f.watch < 0) return;
        auto it = Watchers().find(f.watch);
        if (it != Watchers().end()) {
            std::erase(it->second, std::pair<Tree*, uint32_t>{this, d});
            if (it->second.empty()) {
                platform::FolderWatcher::Get()->Unwatch(f.watch);
                Watchers().erase(it);
            }
        }
        f.watch = -1;
    }
    // Watches the folder before it is listed, so that a change during the
    // listing is reported too.
    void WatchFolder(uint32_t d) {
        Folder& f = folders_[d];
        f.changed = false;
        if (f.watch >= 0) return;
        auto* watcher = platform::FolderWatcher::Get();
        if (!watcher) return;
        f.watch =
            watcher->Watch(f.path, f.id ? std::optional<uint64_t>(f.id->volume) : std::nullopt);
        if (f.watch >= 0) Watchers()[f.watch].emplace_back(this, d);
    }

    void Build() {
        UnwatchAll();
        folders_.clear();
        files_.clear();
        keys_.clear();
        heads_.clear();
        ids_.clear();
        live_files_ = dead_files_ = 0;
        skipped_ = rebuild_ = keyed_ = watching_ = false;
        building_ = true;
        List(root_, kNone, 0);
        building_ = false;
        files_.shrink_to_fit();
        keys_.shrink_to_fit();
        version_ = ++g_version;
    }

    // A folder's entry: its name, whether a folder, and its identity where
    // the listing tells it.
    struct Entry {
        std::string name;
        bool is_dir;
        std::optional<platform::FolderId> id;
    };

    // Lists a folder met in the walk (and what lies below it); kNone when the
    // walk has entered it already.
    uint32_t List(const std::string& path, uint32_t parent, uint32_t pos,
                  std::optional<platform::FolderId> known_id = std::nullopt) {
        const uint32_t d = static_cast<uint32_t>(folders_.size());
        Folder f;
        f.path = path;
        f.parent = parent;
        f.pos = pos;
        folders_.push_back(std::move(f));
        bool met = false;
        auto listing = ReadListing(
            d,
            [&](const platform::FolderFacts& facts) {
                if (!ids_.insert(facts.id).second) return !(met = true);
                folders_[d].id = facts.id;
                return true;
            },
            known_id);
        if (met) {
            folders_.pop_back();
            skipped_ = true;
            return kNone;
        }
        Fill(d, std::move(listing));
        return d;
    }

    // Files a folder's entries, listing the folders among them.
    void Fill(uint32_t d, std::vector<Entry> listing) {
        const std::string path = folders_[d].path;
        for (auto& [name, is_dir, id] : listing) {
            const uint32_t pos = static_cast<uint32_t>(folders_[d].entries.size());
            if (is_dir) {
                const uint32_t child = List(path + name + platform::kPathDelim, d, pos, id);
                if (child == kNone) continue;
                folders_[d].entries.push_back(child | kDirBit);
                folders_[d].subfolders.emplace_back(std::move(name), child);
            } else {
                AddFile(d, pos, name);
            }
        }
        Trim(d);
    }

    // The folder's entries, read after its watch is made and its stamp taken,
    // both once the folder is open and `accept` (when given) has taken its
    // facts; nothing when it answers false. (`known_id`: as the parent's
    // listing told it.)
    std::vector<Entry> ReadListing(
        uint32_t d, const std::function<bool(const platform::FolderFacts&)>& accept = nullptr,
        std::optional<platform::FolderId> known_id = std::nullopt) {
        folders_[d].stamp.reset();
        folders_[d].racy = true;
        std::vector<Entry> listing;
        platform::ListFolder(
            folders_[d].path,
            [&](const platform::FolderFacts& facts) {
                if (accept && !accept(facts)) return false;
                if (watching_) WatchFolder(d);
                folders_[d].stamp = facts.stamp;
                // A folder whose stamp lies less than its volume's settling
                // time before the moment it was listed may change again
                // within the stamp's resolution: it is listed again at each
                // lookup until it is older.
                folders_[d].racy =
                    platform::NowNs() - facts.stamp.modified_ns < SettleNs(facts.id.volume, d);
                return true;
            },
            [&](const platform::DirEntry& e) {
                platform::ProcessMessagesWhileBusy();
                listing.push_back(Entry{e.name, e.is_dir, e.id});
            },
            known_id);
        return listing;
    }

    // platform::StampSettleNs of folder d, on volume `volume`, asked once a volume.
    int64_t SettleNs(uint64_t volume, uint32_t d) {
        auto [it, added] = settle_ns_.try_emplace(volume, 0);
        if (added) it->second = platform::StampSettleNs(folders_[d].path);
        return it->second;
    }

    void Trim(uint32_t d) {
        folders_[d].entries.shrink_to_fit();
        folders_[d].subfolders.shrink_to_fit();
        folders_[d].file_names.shrink_to_fit();
    }

    void AddFile(uint32_t d, uint32_t pos, const std::string& name) {
        Folder& f = folders_[d];
        const uint32_t n = static_cast<uint32_t>(files_.size());
        Append(files_,
               File{d, pos, static_cast<uint32_t>(f.file_names.size()),
                    static_cast<uint16_t>(name.size()), true},
               !building_);
        f.file_names += name;
        f.entries.push_back(n);
        ++live_files_;
        if (keyed_) FileUnderKeys(n, name);
    }

    // Files all names under their keys.
    void FileAll() {
        keys_.reserve(live_files_ * 4);
        size_t heads = 1024;
        while (2 * heads < live_files_ * 4) heads *= 2;
        heads_.assign(heads, kNone);
        for (uint32_t f = 0; f < files_.size(); ++f)
            if (files_[f].alive) FileUnderKeys(f, Name(f));
        keys_.shrink_to_fit();
        keyed_ = true;
    }

    void FileUnderKeys(uint32_t n, std::string_view name) {
        ForEachKey(FileMask::Lower(name), [&](KeyKind kind, std::u16string_view key) {
            if (keys_.size() + 1 > 2 * heads_.size()) Grow();
            const uint32_t h = Hash(kind, key);
            uint32_t& head = heads_[h & (heads_.size() - 1)];
            Append(keys_, Key{h, n, head}, !building_);
            head = static_cast<uint32_t>(keys_.size() - 1);
        });
    }

    void Grow() {
        heads_.assign(std::max<size_t>(1024, heads_.size() * 4), kNone);
        for (uint32_t k = 0; k < keys_.size(); ++k) {
            uint32_t& head = heads_[keys_[k].hash & (heads_.size() - 1)];
            keys_[k].next = head;
            head = k;
        }
    }

    // Forgets a folder's entries (its files, and the folders below it when
    // `below`); their keys stay until the index is built again.
    void ForgetEntries(uint32_t d, bool below) {
        for (uint32_t e : folders_[d].entries) {
            if (e & kDirBit) {
                if (below) Drop(e & ~kDirBit);
            } else if (files_[e].alive) {
                files_[e].alive = false;
                --live_files_;
                ++dead_files_;
            }
        }
        folders_[d].entries.clear();
        folders_[d].subfolders.clear();
        folders_[d].file_names.clear();
    }

    // Forgets a folder and everything below it.
    void Drop(uint32_t d) {
        ForgetEntries(d, true);
        Folder& f = folders_[d];
        f.alive = false;
        if (f.id) ids_.erase(*f.id);
        Unwatch(d);
    }

    // Lists a folder again; folders below it that are still the same folders
    // keep their listings (they are checked on their own).
    void Relist(uint32_t d) {
        version_ = ++g_version;
        std::map<std::string, uint32_t> kept(folders_[d].subfolders.begin(),
                                             folders_[d].subfolders.end());
        ForgetEntries(d, false);

        const std::string path = folders_[d].path;
        std::set<uint32_t> reused;
        for (auto& [name, is_dir, listed_id] : ReadListing(d, nullptr, folders_[d].id)) {
            const uint32_t pos = static_cast<uint32_t>(folders_[d].entries.size());
            if (!is_dir) {
                AddFile(d, pos, name);
                continue;
            }
            const std::string child_path = path + name + platform::kPathDelim;
            const auto id = listed_id ? listed_id : platform::IdentifyFolder(child_path);
            auto it = kept.find(name);
            uint32_t child = kNone;
            if (it != kept.end() && id == folders_[it->second].id) {
                child = it->second;
                folders_[child].pos = pos;
                reused.insert(child);
            } else {
                if (id && ids_.count(*id)) {
                    // Met before in the walk (a link to a folder indexed
                    // elsewhere): only a whole walk says which comes first.
                    rebuild_ = true;
                    return;
                }
                child = List(child_path, d, pos, id);
                if (child == kNone) continue;
            }
            folders_[d].entries.push_back(child | kDirBit);
            folders_[d].subfolders.emplace_back(name, child);
        }
        for (auto& [name, child] : kept)
            if (!reused.count(child)) Drop(child);
        Trim(d);
    }

    std::string root_;
    std::vector<Folder> folders_;
    std::vector<File> files_;
    std::vector<Key> keys_;
    std::vector<uint32_t> heads_;
    std::set<platform::FolderId> ids_;
    std::map<uint64_t, int64_t> settle_ns_;  // by volume
    size_t live_files_ = 0, dead_files_ = 0;
    uint64_t version_ = 0;
    bool keyed_ = false;     // the names are filed under their keys
    bool watching_ = false;  // the folders were offered to the watcher
    bool building_ = false;
    bool skipped_ = false;  // a folder was met twice in the walk
    bool rebuild_ = false;
    bool recheck_ = false;  // the watches may have missed a change since the last refresh
};

std::mutex g_mutex;
std::map<std::string, std::unique_ptr<Tree>>& Trees() {
    // The indexes let go of their watches when they go: what they let go of
    // must outlive them (statics end in the reverse order of their making).
    Watchers();
    platform::FolderWatcher::Get();
    static std::map<std::string, std::unique_ptr<Tree>> trees;
    return trees;
}
std::atomic<bool> g_enabled{true};

}  // namespace

// Whether this thread has the index open. The walk dispatches window
// messages, and a handler may look a book up again: that lookup walks the
// folders itself rather than wait for (or change) the index it interrupted.
thread_local bool t_open = false;

struct IndexedFolders::State {
    bool indexed = FileIndexEnabled() && !t_open;
    std::unique_lock<std::mutex> lock =
        indexed ? std::unique_lock<std::mutex>(g_mutex) : std::unique_lock<std::mutex>();
    std::vector<std::string> folders;
    std::vector<Tree*> trees;
    std::vector<std::string> walked;  // every file, when not indexed
    State() {
        if (indexed) t_open = true;
    }
    ~State() {
        if (indexed) t_open = false;
    }
};

IndexedFolders::IndexedFolders(const std::vector<std::string>& folders)
    : state_(std::make_unique<State>()) {
    if (auto* watcher = platform::FolderWatcher::Get(); watcher && state_->indexed) {
        watcher->Drain(
            [](int watch) {
                auto it = Watchers().find(watch);
                if (it == Watchers().end()) return;
                for (auto& [tree, folder] : it->second) tree->MarkChanged(folder);
            },
            [] {
                for (auto& [path, tree] : Trees()) tree->MarkAllChanged();
            },
            [] {
                for (auto& [path, tree] : Trees()) tree->MarkRecheck();
            });
    }
    for (const auto& folder : folders) {
        state_->folders.push_back(platform::IncludeTrailingDelim(folder));
        if (!state_->indexed) {
            FindFiles(folder, "*", state_->walked, true);
            continue;
        }
        auto& tree = Trees()[state_->folders.back()];
        if (!tree)
            tree = std::make_unique<Tree>(state_->folders.back());
        else if (std::find(state_->trees.begin(), state_->trees.end(), tree.get()) ==
                 state_->trees.end())
            tree->Refresh();
        state_->trees.push_back(tree.get());
    }
}

IndexedFolders::~IndexedFolders() = default;

bool IndexedFolders::Empty() const {
    if (!state_->indexed) return state_->walked.empty();
    for (Tree* t : state_->trees)
        if (t->LiveFiles()) return false;
    return true;
}

std::vector<uint64_t> IndexedFolders::Version() const {
    std::vector<uint64_t> v;
    if (!state_->indexed) return v;
    for (Tree* t : state_->trees) v.push_back(t->Version());
    return v;
}

void IndexedFolders::Select(const std::string& mask, std::vector<std::string>& out) {
    if (!state_->indexed) {
        MatchList(mask, state_->walked, out);
        return;
    }
    if (Empty()) return;
    const FileMask m(mask);
    const std::u16string lower = FileMask::Lower(mask);
    const size_t first = out.size();
    for (Tree* t : state_->trees) t->Select(m, lower, out);
    // A file that is gone is never answered: its folder's stamp did not tell
    // (a change within the stamp's resolution on a share, say); the folders
    // are listed anew and the selection made again.
    for (size_t i = first; i < out.size(); ++i) {
        if (platform::FileExists(out[i])) continue;
        out.resize(first);
        for (Tree* t : state_->trees) t->Rebuild();
        for (Tree* t : state_->trees) t->Select(m, lower, out);
        return;
    }
}

void SetFileIndexEnabled(bool enabled) { g_enabled = enabled; }
bool FileIndexEnabled() {
    if (!g_enabled) return false;
    const auto env = platform::EnvironmentValue("PLUG_FILE_INDEX");
    return !(env && *env == "off");
}

void DropFileIndex() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Trees().clear();
}

FileIndexSize MeasureFileIndex() {
    std::lock_guard<std::mutex> lock(g_mutex);
    FileIndexSize size;
    for (const auto& [path, tree] : Trees()) tree->Measure(size);
    return size;
}

}  // namespace plug::locate
