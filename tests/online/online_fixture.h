#pragma once
// A library for the online lookups' tests: a settings file whose Net section
// the test writes, and the arguments that start plugsite as its web site with
// one account and an access log.
#include <map>
#include <string>
#include <vector>

#include "plug/misc/password.h"
#include "tests/support/temp_dir.h"

namespace online_test {

// What a form body must encode: Cyrillic letters in the name; & = + % and a
// blank in the password (a stored password holds single-byte characters only).
inline constexpr const char* kAccountName = "читатель";
inline constexpr const char* kAccountPass = "p&s=w+rd 100%";

struct Library {
    testing_support::TempDir dir;
    std::string log = dir.str() + "site.log";
    std::string ini = dir.str() + "library.ini";

    Library() { dir.Write("www/index.html", "<html></html>"); }

    std::vector<std::string> SiteArgs(const std::vector<std::string>& more) const {
        std::vector<std::string> a{"--root",    dir.str() + "www",
                                   "--log",     log,
                                   "--account", std::string(kAccountName) + ":" + kAccountPass};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    // The Net section: the account's login and password unless `keys` says
    // otherwise; the file is written anew.
    void WriteNet(std::map<std::string, std::string> keys) const {
        keys.emplace("http_liblogin", kAccountName);
        keys.emplace("http_libpasswd", plug::ScramblePass(kAccountPass));
        std::string text = "\xEF\xBB\xBF[Net]\n";  // UTF-8 with its mark
        for (const auto& [k, v] : keys) text += k + "=" + v + "\n";
        dir.Write("library.ini", text);
    }
};

}  // namespace online_test
