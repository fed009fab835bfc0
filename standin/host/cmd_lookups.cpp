// The identity and book-location exports, one subcommand each (the online
// lookups are in cmd_online.cpp).
#include "standin/host/commands.h"

namespace plughost {
namespace {

// This and the other commands here use p without a test: they register with needs_plug true, and
// main ends with exit code 3 before running them if the plug-in cannot be loaded.
int Identity(PlugApi* p, const Args&) {
    PrintOutput("PluginType", p->PluginType());
    PrintOutput("PluginName", p->PluginName());
    PrintOutput("PluginOnline", p->PluginOnline() ? "true" : "false");
    return 0;
}

int FindLocal(PlugApi* p, const Args& a) {
    // fbd goes into the call already holding the --fbd text, while arc and book start empty.
    std::string arc, fbd = a.Get("fbd", ""), book;
    // A missing --id or --ini throws before the export is entered. C++ leaves the order of
    // evaluating arguments open, so with both missing either one may be named in the message.
    p->FindFromLocalFile(a.Require("id"), a.Get("md5", ""), a.Get("file", ""), a.Require("ini"),
                         arc, fbd, book);
    PrintOutput("ArcName", arc);
    PrintOutput("FbdName", fbd);
    PrintOutput("BookName", book);
    return 0;
}

int ExtractLocal(PlugApi* p, const Args& a) {
    std::string out;
    p->FindAndExtractFromLocalFile(a.Require("id"), a.Get("md5", ""), a.Get("file", ""),
                                   a.Require("ini"), a.Require("to"), out);
    PrintOutput("OutName", out);
    return 0;
}

int FindArc(PlugApi* p, const Args& a) {
    std::string arc, fbd, book;
    // The type is given without a dot and is "fb2" when --ext is absent.
    p->FindFromArc(a.Require("id"), a.Get("file", ""), a.Get("ext", "fb2"), a.Require("ini"), arc,
                   fbd, book);
    PrintOutput("ArcName", arc);
    PrintOutput("FbdName", fbd);
    PrintOutput("BookName", book);
    return 0;
}

int ExtractArc(PlugApi* p, const Args& a) {
    std::string out;
    // The target folder is the second argument here, but the last one before the result in
    // FindAndExtractFromLocalFile. All of them are strings, so the compiler would not notice a
    // swap.
    p->FindAndExtractFromArc(a.Require("id"), a.Require("to"), a.Get("file", ""),
                             a.Get("ext", "fb2"), a.Require("ini"), out);
    PrintOutput("OutName", out);
    return 0;
}

// The constructors of these objects add the commands to the list that main searches. The names r1,
// r2 and so on can be used again in another command file because the unnamed namespace keeps them
// local.
Register r1{{"identity", "", "PluginType, PluginName and PluginOnline", true, Identity}};
Register r2{{"find-local", "--id ID [--md5 MD5] [--file NAME] --ini INI [--fbd TEXT]",
             "FindFromLocalFile: where a book's file lies in the collection", true, FindLocal}};
Register r3{{"extract-local", "--id ID [--md5 MD5] [--file NAME] --ini INI --to FOLDER",
             "FindAndExtractFromLocalFile: copy or extract a book into a folder", true,
             ExtractLocal}};
Register r4{{"find-arc", "--id ID [--file NAME] [--ext TYPE] --ini INI",
             "FindFromArc: which multi-book archive holds a book", true, FindArc}};
Register r5{{"extract-arc", "--id ID [--file NAME] [--ext TYPE] --ini INI --to FOLDER",
             "FindAndExtractFromArc: extract a book from a multi-book archive", true, ExtractArc}};

}  // namespace
}  // namespace plughost
