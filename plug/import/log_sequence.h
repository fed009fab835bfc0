#pragma once
// A log written by work that overlaps, read as if the work had run one step
// after another. Each step writes into a block of its own; the blocks reach
// the report in their order: a block's lines show once every block before it
// is closed (and the sequence is open), so a line may show later than its
// work but never out of its place. Used on one thread.
//
//   LogSequence log(report);
//   const size_t downloads = log.Add(), unpacking = log.Add();
//   log.Line(unpacking, "Распаковка a.gz... ", true);   // held back
//   log.Line(downloads, "Закачивается b.gz... ", true); // shown at once
//   log.Append(downloads, "Ok");
//   log.Close(downloads);                              // the unpacking's lines show
#include <cstddef>
#include <string>
#include <vector>

#include "plug/run/run.h"

namespace plug::import {

class LogSequence {
  public:
    // `open`: whether the blocks may show from the start (Open shows them later).
    explicit LogSequence(run::Report& out, bool open = true) : out_(out), open_(open) {}

    // A new block after the others; its index.
    size_t Add();
    void Line(size_t block, const std::string& text, bool stamp);
    // To the end of the block's last line.
    void Append(size_t block, const std::string& text);
    // The block has no more to say: the next one may show.
    void Close(size_t block);
    void CloseAll();
    // Forgets the block's held lines and whatever it says later (work that
    // the log is not to tell of after all).
    void Discard(size_t block);
    void Open();
    // Forgets what no block has shown yet, and whatever the blocks say later.
    void Drop();

  private:
    struct Entry {
        bool append;
        bool stamp;
        std::string text;
    };
    struct Block {
        std::vector<Entry> held;
        bool closed = false;
        bool discarded = false;
    };
    void Put(size_t block, Entry e);
    void Flush();

    run::Report& out_;
    bool open_;
    bool dropped_ = false;
    std::vector<Block> blocks_;
    size_t head_ = 0;  // the first block not closed and shown whole
};

}  // namespace plug::import
