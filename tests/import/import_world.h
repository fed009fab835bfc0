#pragma once
// The import's world for the tests: the host's folder and configuration, a
// library database made from the host's schema, the plug-in's scripts in its
// plugins folder, a dump set published by plugsite, the headless view.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/ui_headless.h"
#include "plug/import/import_form.h"
#include "standin/sample/dumps.h"
#include "standin/schema/schema.h"
#include "tests/support/fake_host.h"
#include "tests/support/site_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace import_test {

namespace ui = platform::ui;
namespace fs = std::filesystem;
using plug::import::ImportDialog;

constexpr ui::Handle kHostWnd = testing_support::FakeHost::kWindow;

struct World {
    testing_support::TempDir dir;
    testing_support::TestDb db;
    testing_support::FakeHost host{dir.str(), testing_support::TestServer().port};
    ui::HeadlessUi* view = &host.view();
    std::string ini = dir.str() + "lib.ini";
    std::string site = dir.str() + "site/sql/";
    std::unique_ptr<testing_support::SiteProcess> server;

    World() {
        standin::schema::CreateLibrary(db.conn(), db.name());
        fs::create_directories(dir.path() / "plugins" / "flib");
        fs::copy_file(fs::path(PLUG_TEST_BIN) / "bin" / "flibusta_catalogue.sql",
                      dir.path() / "plugins" / "flib" / "flibusta_catalogue.sql");
        fs::create_directories(site);
        server = std::make_unique<testing_support::SiteProcess>(
            std::vector<std::string>{"--root", dir.str() + "site"});
    }

    // Publishes a generated set and writes the settings file that imports it.
    void Publish(int64_t books, bool aliases, uint64_t seed = 5, bool master_id = true) {
        sample::DumpOptions o;
        o.out = site;
        o.books = books;
        o.seed = seed;
        o.aliases = aliases;
        o.master_id = master_id;
        sample::WriteSampleDumps(o);
        std::string text = "[Net]\r\nhttp_baseurl=" + server->Url("/sql/") +
                           "\r\nhttp_thread=2\r\n[main]\r\nsqlpath=" + dir.str() +
                           "dumps/\r\ntmppath=" + dir.str() +
                           "tmp/\r\nplugfilename=flib\\plug.dll\r\n[Tables]\r\n";
        for (std::string t : {"libbook", "libfilename", "libavtor", "libavtorname", "libgenre",
                              "libgenrelist", "libseq", "libseqname"})
            text += "lib." + t + ".sql=lib." + t + ".sql.gz\r\n";
        if (aliases) text += "lib.libavtoraliase.sql=lib.libavtoraliase.sql.gz\r\n";
        text += "flibusta_catalogue.sql=\r\n";
        if (platform::FileExists(ini)) {
            // Keep what the imports wrote (news, options); replace the rest.
            platform::IniFile keep(ini);
            const std::string news = keep.ReadString("news", "LastBookId", "");
            dir.Write("lib.ini", text);
            if (!news.empty()) {
                platform::IniFile again(ini);
                again.WriteString("news", "LastBookId", news);
            }
        } else {
            dir.Write("lib.ini", text);
        }
    }

    ui::FormPtr<ImportDialog> Dialog(bool autorun) {
        auto f = ui::MakeForm<ImportDialog>(db.name(), ini);
        f->host_window = kHostWnd;
        f->auto_run = f->save_log = autorun;
        return f;
    }
    // An automatic run as the export makes it; the dialog's result.
    int AutoRun(ui::FormPtr<ImportDialog>& f) { return f->ShowModal(); }
    std::vector<unsigned> Messages() const {
        std::vector<unsigned> m;
        for (const auto& s : view->sent()) m.push_back(s.msg);
        return m;
    }
    std::string Scalar(const std::string& sql) { return db.Scalar(sql); }
    int64_t Count(const std::string& sql) { return std::stoll(Scalar(sql)); }
};

}  // namespace import_test
