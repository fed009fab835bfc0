#pragma once
// The collection's file names, listed once per process and kept while the
// plug-in is loaded, so that a lookup after the first costs what a dictionary
// lookup costs.
//
// One index per collection folder (two settings files naming one folder share
// it). Before each lookup the index checks every folder it holds: a folder
// whose change stamp (platform::StampFolder) moved since it was listed, or that
// changed too recently for its stamp to tell a later change apart, is listed
// again, and only that folder; a folder made, removed or replaced (by a link,
// say) is seen through its parent's listing, and so is one that became or
// stopped being a mount point (its identity changed: on Linux the mount table
// tells when to look, since no watch reports a mount). The answers equal the walk's
// (FindFiles with "*" over the folder, then the mask over the names): the same
// files in the same order, links followed and each folder entered once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plug::locate {

// The files of some collection folders, brought up to date when opened. Only
// one is open at a time in the process (opening waits for the other).
class IndexedFolders {
  public:
    explicit IndexedFolders(const std::vector<std::string>& folders);
    ~IndexedFolders();
    IndexedFolders(const IndexedFolders&) = delete;
    IndexedFolders& operator=(const IndexedFolders&) = delete;

    // Whether the folders hold no file at all.
    bool Empty() const;
    // Appends the files whose names match `mask` (a FileMask), folder by folder
    // in the given order, each folder's in the walk's order, as FindFiles would.
    // Throws InvalidMaskError for an invalid mask when any folder holds a file.
    void Select(const std::string& mask, std::vector<std::string>& out);
    // Changes whenever a file of the folders is added, removed or renamed
    // (numbers never reused in the process); empty when the index is off,
    // where nothing can be kept from one call to the next.
    std::vector<uint64_t> Version() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The index is used unless switched off, here or by the environment variable
// PLUG_FILE_INDEX=off (for folders whose change stamps cannot be trusted): the
// walk of every call then answers, as the reference the tests and the
// benchmark compare the index with.
void SetFileIndexEnabled(bool enabled);
bool FileIndexEnabled();
// Drops every folder's index (the next lookup lists its folders anew).
void DropFileIndex();

struct FileIndexSize {
    size_t files = 0, folders = 0;
    size_t path_bytes = 0;   // the names' and folder paths' text
    size_t other_bytes = 0;  // everything else the index holds
};
FileIndexSize MeasureFileIndex();

}  // namespace plug::locate
