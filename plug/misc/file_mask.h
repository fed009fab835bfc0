#pragma once
// File masks: the language in which the lookups name the files they look for
// (the walk of the collection folders that uses them: find_files.h).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plug/run/errors.h"

namespace plug {

// File mask: "*" any run, "?" one character, "[...]" a set with ranges and a
// leading "!" for negation; matched against a whole name without regard to case.
//
// The file index (plug/locate/file_index.cpp) files names under keys that it
// reads out of a mask's literal text, and depends on this language through the
// static members below alone: a change to the language goes there (and into
// the index's test of masks against the walk), or indexed lookups miss files
// the walk finds.
class FileMask {
  public:
    // Throws InvalidMaskError for a "[" without its "]".
    explicit FileMask(std::string_view mask);

    // A name or a mask as matching compares them: lower-cased (platform::ToLower),
    // in UTF-16.
    static std::u16string Lower(std::string_view text);
    // Whether a character of a mask stands for something other than itself.
    static bool IsWildcard(char16_t c) { return c == u'*' || c == u'?' || c == u'['; }
    // Where the set that opens at `open` ("[") in a mask ends (its "]"); npos
    // when it does not.
    static size_t SetEnd(std::u16string_view mask, size_t open) {
        return mask.find(u']', open + 1);
    }

    // `name` must already be lower-cased (platform::ToLower).
    bool MatchesLower(std::string_view lower_name) const;
    bool MatchesLower(std::u16string_view lower_name) const;
    bool Matches(std::string_view name) const;
    bool MatchesEverything() const { return all_; }

  private:
    struct Token {
        enum Kind { kChar, kAny, kStar, kSet } kind = kChar;
        char32_t ch = 0;
        bool negate = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;
    };
    std::vector<Token> tokens_;
    bool all_ = false;
};

// Appends the entries of `files` whose name part matches `mask`; true when any did.
bool MatchList(std::string_view mask, const std::vector<std::string>& files,
               std::vector<std::string>& matches);

}  // namespace plug
