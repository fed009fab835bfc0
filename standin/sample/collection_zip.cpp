#include "standin/sample/collection_zip.h"

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace sample {

namespace {

void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, as zip is little-endian: 0x04034b50 comes out as the bytes 50 4B 03 04, which
// begin with "PK".
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// Raw deflate (no zlib header), as zip stores it; one stream reused per archive.
class Deflater {
  public:
    Deflater() {
        if (deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~Deflater() { deflateEnd(&z_); }
    std::string Run(const std::string& data) {
        deflateReset(&z_);
        // deflateBound gives the worst-case size, so a single Z_FINISH call can complete; any
        // result but Z_STREAM_END is an error.
        std::string out(deflateBound(&z_, data.size()), '\0');
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z_.avail_in = static_cast<uInt>(data.size());
        z_.next_out = reinterpret_cast<Bytef*>(out.data());
        z_.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
        out.resize(z_.total_out);
        return out;
    }

  private:
    z_stream z_{};
};

// Appends the archive's bytes to a sink: a string or a file.
struct Sink {
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    uint64_t size = 0;
    void Write(const std::string& b) {
        if (text) text->append(b);
        if (file && std::fwrite(b.data(), 1, b.size(), file) != b.size())
            throw std::runtime_error("cannot write the archive");
        size += b.size();
    }
};

}  // namespace

struct RawZipWriter::State {
    Sink sink;
    std::string central;
    uint16_t count = 0;
    Deflater deflater;
    std::string path;
    bool finished = false;
};

RawZipWriter::RawZipWriter(const std::string& path) : s_(std::make_unique<State>()) {
    s_->path = path;
    if (!path.empty()) {
        s_->sink.file = std::fopen(path.c_str(), "wb");
        if (!s_->sink.file) throw std::runtime_error("cannot create " + path);
    }
}

RawZipWriter::~RawZipWriter() {
    if (s_->sink.file) std::fclose(s_->sink.file);
}

void RawZipWriter::Add(const RawEntry& e) {
    const std::string stored = e.deflate ? s_->deflater.Run(e.data) : e.data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    const uint32_t size = e.declared_size.value_or(static_cast<uint32_t>(e.data.size()));
    const uint16_t flags = e.utf8_mark ? 0x0800 : 0;
    const uint16_t method = e.deflate ? 8 : 0;
    const uint32_t offset = static_cast<uint32_t>(s_->sink.size);
    // Info-ZIP's Unicode Path field: version 1, the CRC of the stored name, the UTF-8 name.
    std::string extra;
    if (e.unicode_path) {
        Put16(extra, 0x7075);
        Put16(extra, static_cast<uint16_t>(5 + e.unicode_path->size()));
        extra += '\1';
        Put32(extra, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.name.data()),
                                                 static_cast<uInt>(e.name.size()))));
        extra += *e.unicode_path;
    }
    // Shared by both headers: version, flags, method, time, date, crc, sizes, name length.
    auto common = [&](std::string& h) {
        Put16(h, 20), Put16(h, flags), Put16(h, method), Put16(h, 0), Put16(h, 0x21);
        Put32(h, crc), Put32(h, static_cast<uint32_t>(stored.size())), Put32(h, size);
        Put16(h, static_cast<uint16_t>(e.name.size())),
            Put16(h, static_cast<uint16_t>(extra.size()));
    };
    if (!e.skip_local) {
        std::string local;
        Put32(local, 0x04034b50);
        common(local);
        local += e.name;
        local += extra;
        s_->sink.Write(local);
        s_->sink.Write(stored);
    }
    std::string& c = s_->central;
    Put32(c, 0x02014b50);
    Put16(c, 20);
    common(c);
    Put16(c, 0), Put16(c, 0), Put16(c, 0), Put32(c, 0);
    Put32(c, e.central_offset.value_or(offset));
    c += e.name;
    c += extra;
    ++s_->count;
}

void RawZipWriter::Finish() {
    if (s_->finished) return;
    s_->finished = true;
    const uint32_t cd_offset = static_cast<uint32_t>(s_->sink.size);
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0), Put16(end, 0), Put16(end, s_->count), Put16(end, s_->count);
    Put32(end, static_cast<uint32_t>(s_->central.size())), Put32(end, cd_offset);
    Put16(end, 0);
    s_->sink.Write(s_->central);
    s_->sink.Write(end);
    if (s_->sink.file) {
        int r = std::fclose(s_->sink.file);
        // Cleared before the throw, or the destructor would close the same file a second time.
        s_->sink.file = nullptr;
        if (r != 0) throw std::runtime_error("cannot write " + s_->path);
    }
}

std::string RawZip(const std::vector<RawEntry>& entries) {
    std::string out;
    RawZipWriter w("");
    w.s_->sink.text = &out;
    for (const auto& e : entries) w.Add(e);
    w.Finish();
    return out;
}

void WriteRawZip(const std::string& path, const std::vector<RawEntry>& entries) {
    RawZipWriter w(path);
    for (const auto& e : entries) w.Add(e);
    w.Finish();
}

}  // namespace sample
