// The lookups called directly (the native build).
#include <stdexcept>

#include "plug/locate/locate.h"
#include "tests/locate/fixture.h"

namespace locate_test {

// After an exception the outputs come back as they stood when it was thrown, so a partly filled
// result is possible.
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
    // A test that expects "" therefore also shows that the lookup cleared the output and did not
    // just leave it alone.
    std::string out = "host";
    try {
        plug::locate::FindAndExtractFromLocalFile(id, md5, file_name, lib.Ini(), extract_path, out);
    } catch (const std::exception&) {
    }
    return out;
}

Where FindArc(const Library& lib, const std::string& id, const std::string& file_name,
              const std::string& ext) {
    // Unlike FindLocal, all three outputs start as "host", so one the lookup never sets stays
    // visible.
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
        // The extraction path comes second here but after the settings path in the local call; all
        // are strings, so a swap would still compile.
        plug::locate::FindAndExtractFromArc(id, extract_path, file_name, ext, lib.Ini(), out);
    } catch (const std::exception&) {
    }
    return out;
}

}  // namespace locate_test
