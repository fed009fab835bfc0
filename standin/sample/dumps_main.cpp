// sample-dumps: writes a dump set shaped like the online library's and prints
// the names of the files it wrote, one a line.
//
//   sample-dumps --books N --seed S --out DIR [--aliases] [--plain] [--only TABLE]
//
// --books 875000 gives a set the size of the real catalogue.
#include <cstdlib>
#include <iostream>
#include <string>

#include "standin/sample/dumps.h"

namespace {

int Usage() {
    std::cerr << "usage: sample-dumps --books N --seed S --out DIR [--aliases] [--plain] [--only "
                 "TABLE]\n";
    return 2;
}

bool Number(const char* v, long long& out) {
    if (!v) return false;
    char* end = nullptr;
    out = std::strtoll(v, &end, 10);
    return *end == 0 && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    sample::DumpOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        if (a == "--books" && Number(v, n)) {
            o.books = n;
            ++i;
        } else if (a == "--seed" && Number(v, n)) {
            o.seed = static_cast<uint64_t>(n);
            ++i;
        } else if (a == "--out" && v) {
            o.out = v;
            ++i;
        } else if (a == "--only" && v) {
            o.only = v;
            ++i;
        } else if (a == "--aliases") {
            o.aliases = true;
        } else if (a == "--plain") {
            o.compress = false;
        } else {
            return Usage();
        }
    }
    if (o.out.empty()) return Usage();
    try {
        for (const auto& f : sample::WriteSampleDumps(o)) std::cout << f << "\n";
    } catch (const std::exception& e) {
        std::cerr << "sample-dumps: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
