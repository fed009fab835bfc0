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

namespace {

void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

std::string RawDeflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string RawZip(const std::vector<RawEntry>& entries) {
    std::string body, central;
    for (const auto& e : entries) {
        const std::string stored = e.deflate ? RawDeflate(e.data) : e.data;
        const uint32_t crc = static_cast<uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        const uint32_t size = e.declared_size.value_or(static_cast<uint32_t>(e.data.size()));
        const uint16_t flags = e.utf8_mark ? 0x0800 : 0;
        const uint16_t method = e.deflate ? 8 : 0;
        const uint32_t offset = static_cast<uint32_t>(body.size());
        // Fields shared by both headers: version, flags, method, time, date, crc, sizes, name
        // length.
        auto common = [&](std::string& h) {
            Put16(h, 20), Put16(h, flags), Put16(h, method), Put16(h, 0), Put16(h, 0x21);
            Put32(h, crc), Put32(h, static_cast<uint32_t>(stored.size())), Put32(h, size);
            Put16(h, static_cast<uint16_t>(e.name.size())), Put16(h, 0);
        };
        if (!e.skip_local) {
            Put32(body, 0x04034b50);
            common(body);
            body += e.name;
            body += stored;
        }
        Put32(central, 0x02014b50);
        Put16(central, 20);
        common(central);
        Put16(central, 0), Put16(central, 0), Put16(central, 0), Put32(central, 0);
        Put32(central, e.central_offset.value_or(offset));
        central += e.name;
    }
    std::string out = body + central;
    Put32(out, 0x06054b50);
    Put16(out, 0), Put16(out, 0);
    Put16(out, static_cast<uint16_t>(entries.size())),
        Put16(out, static_cast<uint16_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(central.size())),
        Put32(out, static_cast<uint32_t>(body.size()));
    Put16(out, 0);
    return out;
}

}  // namespace locate_test
