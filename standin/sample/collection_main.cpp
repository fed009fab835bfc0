// sample-collection: writes a sample book collection and prints its manifest.
//
//   sample-collection DIR [--books N] [--first-id N] [--per-folder N]
//                         [--archives N] [--per-archive N] [--first-archive-id N]
//                         [--manifest FILE]
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/text.h"
#include "standin/sample/collection.h"

namespace {

// Returns the exit code itself, so main can end with "return Usage()". A wrong command line gives
// 2, while a failure during writing gives 1.
int Usage() {
    std::cerr << "usage: sample-collection DIR [--books N] [--first-id N] [--per-folder N]\n"
                 "         [--archives N] [--per-archive N] [--first-archive-id N]"
                 " [--manifest FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sample::CollectionOptions o;
    std::string manifest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument by moving i forward, so the loop does not read it again as an
        // option. An option that stands last gets null and is refused.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // Generic because the option fields differ in integer type. A missing, non-numeric or
        // negative value returns false and leaves the field's default as it was.
        auto number = [&](auto& out) {
            const char* v = value();
            if (!v) return false;
            auto n = platform::ParseInteger(v);
            if (!n || *n < 0) return false;
            out = static_cast<std::remove_reference_t<decltype(out)>>(*n);
            return true;
        };
        bool ok = true;
        if (a == "--books")
            ok = number(o.single_books);
        else if (a == "--first-id")
            ok = number(o.first_id);
        else if (a == "--per-folder")
            ok = number(o.files_per_folder);
        else if (a == "--archives")
            ok = number(o.archives);
        else if (a == "--per-archive")
            ok = number(o.per_archive);
        else if (a == "--first-archive-id")
            ok = number(o.first_archive_id);
        else if (a == "--manifest") {
            const char* v = value();
            ok = v != nullptr;
            if (v) manifest = v;
        } else if (!a.empty() && a[0] != '-' && o.root.empty())
            o.root = a;
        else
            ok = false;
        // Stops at the first bad argument, before anything is written. A second directory name
        // ends here too, because o.root is already filled.
        if (!ok) return Usage();
    }
    if (o.root.empty()) return Usage();
    try {
        auto books = sample::MakeCollection(o);
        if (manifest.empty()) {
            sample::WriteManifest(std::cout, books);
        } else {
            std::ofstream out(manifest);
            sample::WriteManifest(out, books);
            // One check after the writing is enough to catch a file that did not open, since a
            // stream that failed to open stays failed.
            if (!out) throw std::runtime_error("cannot write " + manifest);
        }
    } catch (const std::exception& e) {
        std::cerr << "sample-collection: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
