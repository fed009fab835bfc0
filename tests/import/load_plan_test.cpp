// The loading stage's plan: the plug-in's folder read from the settings as the
// host names it, and the load list in the table list's order.
#include "plug/import/load_plan.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/ini.h"
#include "plug/run/errors.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace {

using plug::import::LoadList;
using plug::import::LoadPlan;
using plug::import::PluginFolder;

TEST(LoadPlan, PluginFolderIsUnderTheHostsPluginsFolder) {
    testing_support::TempDir dir;
    testing_support::FakeHost host(dir.str());
    const char d = platform::kPathDelim;
    const std::string plugins = dir.str() + "plugins" + d;
    struct Case {
        std::string line;  // the [main] line of the settings; "" for none
        std::string expected;
    };
    // The last component of plugfilename is dropped and the rest goes under plugins, with
    // backslashes turned into the platform's delimiter and one kept at the end. A bare file name,
    // or no key at all, gives the plugins folder itself.
    const std::vector<Case> cases{
        {"plugfilename=flib\\plug.dll", plugins + "flib" + d},
        {"plugfilename=a\\b\\plug.dll", plugins + "a" + d + "b" + d},
        {"plugfilename=plug.dll", plugins},
        {"", plugins},
    };
    for (const auto& c : cases) {
        // Each case writes lib.ini anew and opens a new IniFile, so the last case really has no
        // plugfilename.
        const std::string ini = dir.Write("lib.ini", "[main]\r\n" + c.line + "\r\n");
        EXPECT_EQ(PluginFolder(platform::IniFile(ini)), c.expected) << c.line;
    }
}

TEST(LoadPlan, DumpsFromTheSqlFolderScriptsFromThePluginsInListOrder) {
    // Names and archives pair up by index: lib.b.sql has an archive, so it loads from /d/sql/
    // under its unpacked name; x.sql has an empty one, so it loads from /p/flib/.
    const LoadPlan plan{"/d/sql/",
                        "/p/flib/",
                        {"lib.a.sql", "flibusta_catalogue.sql", "lib.b.sql", "x.sql"},
                        {"lib.a.sql.gz", "", "lib.b.sql.gz", ""}};
    EXPECT_EQ(LoadList(plan, {}),
              (std::vector<std::string>{"/d/sql/lib.a.sql", "/p/flib/flibusta_catalogue.sql",
                                        "/d/sql/lib.b.sql", "/p/flib/x.sql"}));
    EXPECT_TRUE(LoadList({"/d/", "/p/", {}, {}}, {}).empty());
}

TEST(LoadPlan, NameThatIsNotAPlainFileNameThrows) {
    for (const std::string bad :
         {"../lib.a.sql", "sub/lib.a.sql", "sub\\lib.a.sql", "c:x.sql", "", ".."}) {
        // The bad name comes second, with no archive, so a valid first entry must not end the
        // checking.
        const LoadPlan plan{"/d/", "/p/", {"lib.ok.sql", bad}, {"lib.ok.sql.gz", ""}};
        try {
            LoadList(plan, {});
            ADD_FAILURE() << "no fault for '" << bad << "'";
        } catch (const plug::FileIoError& e) {
            // The message repeats the name exactly as listed; for the empty name it ends after the
            // colon and space.
            EXPECT_EQ(std::string(e.what()), "Недопустимое имя файла в списке таблиц: " + bad);
        }
    }
}

}  // namespace
