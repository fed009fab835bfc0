/*
 * Each block has a list of held entries, and head_ is the index of the block now showing. Put
 * sends an entry straight to the report if it belongs to that block and the sequence is open, and
 * stores it otherwise. Close, CloseAll and Open end in Flush, which writes what was held and moves
 * head_ on.
 */
#include "plug/import/log_sequence.h"

namespace plug::import {

size_t LogSequence::Add() {
    blocks_.emplace_back();
    return blocks_.size() - 1;
}

void LogSequence::Line(size_t block, const std::string& text, bool stamp) {
    Put(block, {false, stamp, text});
}

void LogSequence::Append(size_t block, const std::string& text) { Put(block, {true, false, text}); }

void LogSequence::Put(size_t block, Entry e) {
    if (dropped_ || block >= blocks_.size() || blocks_[block].discarded) return;
    if (open_ && block == head_) {
        // The block showing now: straight through.
        e.append ? out_.Append(e.text) : out_.Line(e.text, e.stamp);
        return;
    }
    blocks_[block].held.push_back(std::move(e));
}

void LogSequence::Close(size_t block) {
    if (block >= blocks_.size()) return;
    blocks_[block].closed = true;
    Flush();
}

void LogSequence::CloseAll() {
    for (auto& b : blocks_) b.closed = true;
    Flush();
}

// Does not close the block: the ones after it still wait for its Close.
void LogSequence::Discard(size_t block) {
    if (block >= blocks_.size()) return;
    blocks_[block].discarded = true;
    blocks_[block].held.clear();
}

void LogSequence::Open() {
    open_ = true;
    Flush();
}

void LogSequence::Drop() {
    dropped_ = true;
    for (auto& b : blocks_) b.held.clear();
}

// With blocks 0, 1 and 2 open, closing 1 first moves nothing; closing 0 then writes 1's lines,
// steps past it and writes what 2 holds.
void LogSequence::Flush() {
    if (!open_ || dropped_) return;
    while (head_ < blocks_.size()) {
        Block& b = blocks_[head_];
        for (auto& e : b.held) e.append ? out_.Append(e.text) : out_.Line(e.text, e.stamp);
        b.held.clear();
        if (!b.closed) break;
        ++head_;
    }
}

}  // namespace plug::import
