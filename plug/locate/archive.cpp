#include "plug/locate/archive.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/fs.h"
#include "platform/text.h"

namespace plug::locate {

namespace {

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ZipReader::ZipReader(const std::string& path) {
    std::error_code ec;
    file_size_ = std::filesystem::file_size(platform::ToPath(path), ec);
    // The archive library takes an empty file for an empty archive; it is none.
    if (ec || file_size_ == 0) throw ArchiveError("Not a zip archive: \"" + path + "\"");
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string msg = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw ArchiveError("Cannot open archive \"" + path + "\": " + msg);
    }
    zip_.reset(z);
    zip_int64_t n = zip_get_num_entries(z, 0);
    count_ = n > 0 ? static_cast<uint64_t>(n) : 0;
}

std::string_view ZipReader::RawName(uint64_t index) const {
    const char* raw = zip_get_name(zip_.get(), index, ZIP_FL_ENC_RAW);
    if (!raw) throw ArchiveError("Cannot read the name of entry " + std::to_string(index));
    return raw;
}

std::string ZipReader::Name(uint64_t index) const {
    std::string_view raw = RawName(index);
    if (IsAscii(raw)) return std::string(raw);
    // A name marked as UTF-8, by the flag or by a Unicode Path extra field
    // whose CRC matches the stored name (the archive library then hands its
    // UTF-8 name on as the stored one), is UTF-8 as long as its bytes are; so
    // is an unmarked name whose bytes are well-formed UTF-8, as Linux's
    // archivers write them. Any other name is in the OEM code page, as
    // Windows' own archiver and most archivers on a Russian system write them
    // (a marked name whose bytes are no UTF-8 too: a damaged archive, a
    // faulty packer).
    if (platform::IsWellFormedUtf8(raw)) return std::string(raw);
    return platform::DecodeCodePage(raw, platform::OemCodePage());
}

bool ZipReader::IsFolderEntry(uint64_t index) const {
    std::string_view raw = RawName(index);
    return !raw.empty() && (raw.back() == '/' || raw.back() == '\\');
}

bool ZipReader::Extract(uint64_t index, const std::string& target) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_.get(), index, 0, &st) != 0) return false;
    const auto need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((st.valid & need) != need) return false;
    if (st.size > kMaxEntrySize) return false;
    if (st.comp_method == ZIP_CM_STORE && st.size != st.comp_size) return false;
    if (st.comp_method == ZIP_CM_DEFLATE && st.size / kMaxDeflateRatio > st.comp_size + 16)
        return false;
    // Entries whose compressed data overlap (the trick of the "better" zip bombs)
    // claim together more data than the file holds.
    if (st.comp_size > file_size_ || compressed_taken_ + st.comp_size > file_size_) return false;
    compressed_taken_ += st.comp_size;

    std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(zip_.get(), index, 0));
    if (!in) return false;
    platform::TempFileBeside temp(target);
    bool ok = false;
    {
        std::ofstream out(platform::ToPath(temp.path()), std::ios::binary | std::ios::trunc);
        if (out) {
            if (buffer_.empty()) buffer_.resize(1 << 16);
            uint64_t total = 0;
            for (;;) {
                zip_int64_t n = zip_fread(in.get(), buffer_.data(), buffer_.size());
                if (n < 0) break;  // corrupt data, CRC mismatch
                if (n == 0) {
                    ok = total == st.size;
                    break;
                }
                total += static_cast<uint64_t>(n);
                if (total > st.size) break;  // more data than declared
                out.write(buffer_.data(), static_cast<std::streamsize>(n));
                if (!out) break;
            }
            out.close();
            ok = ok && !out.fail();
        }
    }
    return ok && temp.Commit();
}

Listing ListNames(const ZipReader& zip) {
    Listing l;
    l.names.reserve(static_cast<size_t>(std::min<uint64_t>(zip.Count(), 1 << 20)));
    try {
        for (uint64_t i = 0; i < zip.Count(); ++i) l.names.push_back(zip.Name(i));
    } catch (const ArchiveError&) {
        l.complete = false;
    }
    return l;
}

bool IsDescriptionName(std::string_view name) {
    return platform::AsciiLower(platform::ExtractFileExt(name)) == ".fbd";
}

std::string SafeEntryPath(std::string_view stored_name) {
    std::string n(stored_name);
    for (auto& c : n)
        if (c == '\\') c = '/';
    bool hostile = !n.empty() && n[0] == '/';
    if (n.find(':') != std::string::npos) hostile = true;
    std::vector<std::string_view> parts;
    std::string_view rest(n);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (part == "..") hostile = true;
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // The last part of the stored name must be a usable file name.
    size_t cut = n.find_last_of("/:");
    std::string base = cut == std::string::npos ? n : n.substr(cut + 1);
    if (base.empty() || base == "." || base == "..") return {};
    if (hostile) return base;
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += platform::kPathDelim;
        out.append(parts[i]);
    }
    return out;
}

}  // namespace plug::locate
