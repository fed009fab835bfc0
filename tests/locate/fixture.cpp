#include "tests/locate/fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/fs.h"
#include "plug/locate/locate.h"

namespace locate_test {

namespace fs = std::filesystem;

Library::Library(const Settings& s) : ini_(dir_.str() + "library.ini") { Rewrite(s); }

std::string Library::Path(std::string_view rel) const { return dir_.str() + std::string(rel); }

std::string Library::File(std::string_view rel, std::string_view content) const {
    return dir_.Write(rel, content);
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
    if (s.regex) text += "Regex=" + *s.regex + "\r\n";
    if (s.replacement) text += "Replacement=" + *s.replacement + "\r\n";
    text += "[BookLocation]\r\n";
    int n = 0;
    for (const auto& l : s.locations) {
        bool off = !l.empty() && l[0] == '*';
        text += std::to_string(++n) + "=" + (off ? "*" : "") + Path(off ? l.substr(1) : l) + "\r\n";
    }
    dir_.Write("library.ini", text);
}

std::vector<std::string> Library::AllFiles() const {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir_.path()))
        if (!e.is_directory())
            out.push_back(platform::FromPath(fs::relative(e.path(), dir_.path())));
    std::sort(out.begin(), out.end());
    return out;
}

std::string ZipBytes(const std::vector<sample::ZipEntry>& entries) {
    testing_support::TempDir tmp;
    std::string path = tmp.str() + "x.zip";
    sample::WriteZip(path, entries);
    return testing_support::ReadAll(platform::ToPath(path));
}

Where FindLocal(const Library& lib, const std::string& id, const std::string& md5,
                const std::string& file_name) {
    Where w{"", "host", ""};
    try {
        plug::locate::FindFromLocalFile(id, md5, file_name, lib.Ini(), w.arc, w.fbd, w.book);
    } catch (const std::exception&) {
    }
    return w;
}

std::string ExtractLocal(const Library& lib, const std::string& id, const std::string& md5,
                         const std::string& file_name, const std::string& extract_path) {
    std::string out = "host";
    try {
        plug::locate::FindAndExtractFromLocalFile(id, md5, file_name, lib.Ini(), extract_path, out);
    } catch (const std::exception&) {
    }
    return out;
}

Where FindArc(const Library& lib, const std::string& id, const std::string& file_name,
              const std::string& ext) {
    Where w{"host", "host", "host"};
    try {
        plug::locate::FindFromArc(id, file_name, ext, lib.Ini(), w.arc, w.fbd, w.book);
    } catch (const std::exception&) {
    }
    return w;
}

std::string ExtractArc(const Library& lib, const std::string& id, const std::string& file_name,
                       const std::string& ext, const std::string& extract_path) {
    std::string out = "host";
    try {
        plug::locate::FindAndExtractFromArc(id, extract_path, file_name, ext, lib.Ini(), out);
    } catch (const std::exception&) {
    }
    return out;
}

}  // namespace locate_test
