// The text handling of the download layer's own: the scheme test, the
// address parts (lower-cased names, the port), the resolution of a redirect's
// Location against the address asked, the percent-encoding of names and form
// values, and the head lines a transfer reads itself (the status line,
// Location, Content-Range and its range check). Dates and the other headers
// are read by libcurl.
//
// Input: the address asked, a line break, the Location the server sent; the
// whole input is also encoded as a name and as a form value, and each of its
// lines is read as a head line.
#include "plug/net/http.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/sandbox.h"

namespace {

bool Alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Unreserved(char c) {
    return Alpha(c) || Digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// scheme ":" at the start, written out from the grammar.
bool SchemeFirst(std::string_view t) {
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0 || !Alpha(t[0])) return false;
    for (size_t i = 1; i < colon; ++i)
        if (!Alpha(t[i]) && !Digit(t[i]) && t[i] != '+' && t[i] != '-' && t[i] != '.') return false;
    return true;
}

bool NoUpper(const std::string& s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return false;
    return true;
}

// Undoes the percent-encoding; false on anything the encoder does not write.
bool Decode(const std::string& in, bool form, std::string& out) {
    auto hex = [](char c) {
        return Digit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    };
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%') {
            if (i + 2 >= in.size()) return false;
            const int h = hex(in[i + 1]), l = hex(in[i + 2]);
            if (h < 0 || l < 0) return false;
            const char byte = static_cast<char>(h * 16 + l);
            if (Unreserved(byte) || (form && byte == ' ')) return false;  // not encoded
            out += byte;
            i += 2;
        } else if (form && c == '+') {
            out += ' ';
        } else if (Unreserved(c)) {
            out += c;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t cut = in.find('\n');
    const std::string base = in.substr(0, cut);
    const std::string reference = cut == std::string::npos ? "" : in.substr(cut + 1);

    for (const std::string* s : {&base, &reference}) {
        FUZZ_CHECK(plug::net::HasScheme(*s) == SchemeFirst(*s), "the scheme test is the grammar's");
        if (auto p = plug::net::ParseUrl(*s)) {
            FUZZ_CHECK(SchemeFirst(*s), "an address without a scheme was taken");
            FUZZ_CHECK(!p->scheme.empty() && NoUpper(p->scheme), "the scheme is lower-cased");
            FUZZ_CHECK(!p->host.empty() && NoUpper(p->host), "the host is lower-cased");
            FUZZ_CHECK(p->port >= 0 && p->port <= 65535, "the port is a port");
        }
    }
    if (auto r = plug::net::ResolveUrl(base, reference)) {
        // libcurl takes schemes the grammar does not (a leading digit); the
        // caller's ParseUrl and scheme check refuse those.
        FUZZ_CHECK(!r->empty(), "an empty address resolved");
        FUZZ_CHECK(r->find_first_of("\r\n") == std::string::npos, "a line break in an address");
    }

    for (std::string_view rest = in; !rest.empty();) {
        const size_t end = rest.find('\n');
        const std::string_view line =
            rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        const plug::net::HeaderLine h = plug::net::ParseHeaderLine(line);
        const std::string& v = h.value;
        FUZZ_CHECK(v.empty() || (v.front() != ' ' && v.front() != '\t' && v.back() != '\n' &&
                                 v.back() != '\r' && v.back() != ' ' && v.back() != '\t'),
                   "a head line's value is trimmed");
        FUZZ_CHECK(v.size() < line.size(), "a head line's value lies within it");
        FUZZ_CHECK(h.kind != plug::net::HeaderLine::kStatus || v.empty(),
                   "a status line has no value");
        if (h.kind == plug::net::HeaderLine::kContentRange) {
            // The range asked for is the one the value names, and no other.
            const size_t digits = v.find_first_not_of("0123456789", 6);
            if (v.compare(0, 6, "bytes ") == 0 && digits > 6 && digits != std::string::npos &&
                digits - 6 < 18 && v[digits] == '-') {
                const int64_t from = std::stoll(v.substr(6, digits - 6));
                FUZZ_CHECK(plug::net::RangeStartsAt(v, from) == (v[6] != '0' || digits == 7),
                           "the range check takes the range the value names");
                FUZZ_CHECK(!plug::net::RangeStartsAt(v, from + 1),
                           "the range check took another start");
            }
        }
    }

    std::string back;
    const std::string name = plug::net::EncodePathSegment(in);
    FUZZ_CHECK(Decode(name, false, back) && back == in, "a name's encoding decodes to it");
    const std::string value = plug::net::EncodeFormValue(in);
    FUZZ_CHECK(Decode(value, true, back) && back == in, "a form value's encoding decodes to it");
    return 0;
}
