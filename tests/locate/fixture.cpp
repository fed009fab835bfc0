/*
 * Builds a library on disk for the tests and turns their short '/' names into real paths. The
 * constructor settles the root and the settings path, makes the folder and has Rewrite compose the
 * settings as UTF-8 text, then encode them as the form asks. Path, File and Zip resolve names
 * against the same root, so the locations in the settings point at what the tests write there.
 */
#include "tests/locate/fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/fs.h"
#include "platform/text.h"

namespace locate_test {

namespace fs = std::filesystem;

// The empty first entry takes Form's defaults: ANSI settings, with the library directly in the
// temporary folder.
std::vector<Form> Forms() {
    using platform::IniEncoding;
    return {
        {},
        {"UTF-16 settings, Cyrillic folder names", IniEncoding::kUtf16, "Книги Ёё/"},
        {"ANSI settings, Cyrillic folder names", IniEncoding::kAnsi, "Библиотека/"},
        {"UTF-8 settings with their mark", IniEncoding::kUtf8Bom, "Полка/"},
    };
}

namespace {
std::string WithDelimiters(std::string path) {
    std::replace(path.begin(), path.end(), '/', platform::kPathDelim);
    return path;
}
}  // namespace

// The members are declared as dir_, root_, ini_ in that order, so each is ready when the next
// initialiser reads it; reordering them would break this.
Library::Library(const Settings& s, const Form& form)
    : form_(form), root_(dir_.str() + WithDelimiters(form.folder)), ini_(root_ + "library.ini") {
    fs::create_directories(platform::ToPath(root_));
    Rewrite(s);
}

std::string Library::Path(std::string_view rel) const {
    return root_ + WithDelimiters(std::string(rel));
}

std::string Library::File(std::string_view rel, std::string_view content) const {
    return dir_.Write(form_.folder + std::string(rel), content);
}

std::string Library::Expand(const std::string& expected) const {
    std::string r = expected;
    for (const auto& [mark, root] :
         {std::pair<std::string, std::string>{"{R}", root_}, {"{r}", platform::ToLower(root_)}}) {
        // Text after a mark has its '/' converted, text before it stays as it is: "{R}lib/a.zip"
        // becomes the root plus lib\a.zip on Windows. A string with no mark comes back unchanged,
        // slashes included.
        for (size_t p; (p = r.find(mark)) != std::string::npos;)
            r = r.substr(0, p) + root + WithDelimiters(r.substr(p + mark.size()));
    }
    return r;
}

std::string Library::Zip(std::string_view rel, const std::vector<sample::ZipEntry>& entries) const {
    std::string path = Path(rel);
    fs::create_directories(platform::ToPath(path).parent_path());
    sample::WriteZip(path, entries);
    return path;
}

void Library::Rewrite(const Settings& s) {
    std::string text = "[FomatFile]\r\n";
    for (int i = 1; i <= 9; ++i) {
        bool off = std::find(s.off.begin(), s.off.end(), i) != s.off.end();
        text += "format" + std::to_string(i) + "=" + (off ? "0" : "1") + "\r\n";
    }
    text += "[main]\r\n";
    if (!s.dlpath.empty()) text += "dlpath=" + Path(s.dlpath) + "\r\n";
    // An unset value leaves the key out, while an empty string still writes the key with nothing
    // after it.
    if (s.regex) text += "Regex=" + *s.regex + "\r\n";
    if (s.replacement) text += "Replacement=" + *s.replacement + "\r\n";
    text += "[BookLocation]\r\n";
    int n = 0;
    for (const auto& l : s.locations) {
        // The star is taken off before Path and put back in front, so "*lib/" as first location
        // gives "1=*" and then the full path.
        bool off = !l.empty() && l[0] == '*';
        text += std::to_string(++n) + "=" + (off ? "*" : "") + Path(off ? l.substr(1) : l) + "\r\n";
    }
    std::string bytes;
    switch (form_.encoding) {
        case platform::IniEncoding::kAnsi:
            bytes = platform::EncodeCodePage(text, platform::AnsiCodePage());
            break;
        case platform::IniEncoding::kUtf16: {
            bytes = "\xFF\xFE";
            // Low byte first, to match the FF FE mark: U+041A goes out as 1A 04.
            for (char16_t c : platform::Utf8ToUtf16(text)) {
                bytes += static_cast<char>(c & 0xFF);
                bytes += static_cast<char>(c >> 8);
            }
            break;
        }
        case platform::IniEncoding::kUtf8Bom:
            bytes = "\xEF\xBB\xBF" + text;
            break;
    }
    dir_.Write(form_.folder + "library.ini", bytes);
}

std::vector<std::string> Library::AllFiles() const {
    std::vector<std::string> out;
    const fs::path root = platform::ToPath(root_);
    for (auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.push_back(platform::FromPath(fs::relative(e.path(), root)));
    // Directory iteration has no set order, so sorting is what lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

std::string ZipBytes(const std::vector<sample::ZipEntry>& entries) {
    testing_support::TempDir tmp;
    std::string path = tmp.str() + "x.zip";
    sample::WriteZip(path, entries);
    return testing_support::ReadAll(platform::ToPath(path));
}

}  // namespace locate_test
