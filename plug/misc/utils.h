#pragma once
// Small path, search and text routines shared by the subsystems.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plug {

// Errors the routines raise; everything else they handle themselves.
class InvalidMaskError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class FileIoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class RegexError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The offset ScramblePass subtracts and UnscramblePass adds back.
constexpr int kScrambleOffset = 3;

// File mask: "*" any run, "?" one character, "[...]" a set with ranges and a
// leading "!" for negation; matched against a whole name without regard to case.
class FileMask {
  public:
    // Throws InvalidMaskError for a "[" without its "]".
    explicit FileMask(std::string_view mask);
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

// "." + delimiter + rest -> host folder + rest; other paths unchanged.
std::string ExpandPath(std::string_view path);
// Appends Folder's files whose names match Mask to `list` (see FileMask), in
// the order the file system gives them; a sub-folder's files where it is met.
// Pending window messages are processed once per entry. Throws InvalidMaskError.
void FindFiles(std::string_view folder, std::string_view mask, std::vector<std::string>& list,
               bool recursive);
// Appends the entries of `files` whose name part matches `mask`; true when any did.
bool MatchList(std::string_view mask, const std::vector<std::string>& files,
               std::vector<std::string>& matches);
std::string AddUrlSlash(std::string_view url);
std::string ScramblePass(std::string_view text);
// Throws ConversionError for a pair that is not hexadecimal.
std::string UnscramblePass(std::string_view text);
std::string SafeFileName(std::string_view name);
// The first four bytes of a file; throws FileIoError when it cannot be read or is shorter.
std::array<uint8_t, 4> ReadFileHead(std::string_view file_name);
// Splits at the first character that is not an ASCII digit; both outputs are
// left as they were when every character is a digit. Always true.
bool SplitRange(std::string_view text, std::string& first, std::string& second);

// Runs a replace-all of `pattern` over `subject` and returns the replacement
// text of the last match (nullopt when nothing matched); "\n" in `replacement`
// stands for group n. Throws RegexError for an invalid pattern.
std::optional<std::string> RegexReplace(std::string_view subject, std::string_view pattern,
                                        std::string_view replacement);

}  // namespace plug
