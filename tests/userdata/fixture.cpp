#include "tests/userdata/fixture.h"

#include "plug/userdata/backup_writer.h"
#include "plug/userdata/restore.h"
#include "standin/schema/schema.h"

namespace userdata_test {

using plug::catalogue::SqlIdent;
using testing_support::UniqueDbName;

World::World() {
    a.library = db.name();
    a.main = UniqueDbName("m");
    a.staging = UniqueDbName("s", 4);  // and its aside database, "_old"
    // Copied before b gets its own library name, so both libraries use the same main and staging
    // databases.
    b = a;
    b.library = UniqueDbName("b");
    standin::schema::CreateLibrary(conn(), b.library, a.main);
    standin::schema::CreateLibrary(conn(), a.library, a.main);
}

World::~World() {
    // An exception leaving a destructor would end the whole test program, so a failed drop becomes
    // a test failure instead. The drops after it are then skipped.
    try {
        Connection admin(testing_support::TestServer());
        for (const auto& d : {a.main, a.staging, a.aside(), b.library})
            admin.Exec("DROP DATABASE IF EXISTS " + SqlIdent(d));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

bool World::DatabaseExists(const std::string& name) {
    return !Scalar("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=" +
                   plug::catalogue::SqlString(conn(), name))
                .empty();
}

void World::FillA() {
    const std::string lib = plug::catalogue::SqlString(conn(), a.library);
    Exec("INSERT INTO " + T(a.library, "svrating") + " VALUES (1,5),(2,3),(100,1)");
    // Escapes are read twice, by C++ and then by MySQL: four back-slashes here reach the server as
    // two and are stored as one.
    Exec("INSERT INTO " + T(a.library, "svuserkeyword") +
         " VALUES (1,'фантастика'),(2,'it''s \"quoted\" \\\\ back'),(3,'emoji 😀')");
    Exec("INSERT INTO " + T(a.library, "svuserprim") +
         " VALUES (1,'line1\\r\\nline2\\tтаб'),(2,'nul\\0byte'),(5,'😀𝄞 \\Z')");
    Exec("INSERT INTO " + T(a.library, "svdownloaddata") +
         " VALUES (NULL,1,'2024-01-02 03:04:05'),(NULL,2,NULL)");
    Exec("INSERT INTO " + T(a.library, "svnewsname") +
         " VALUES (1,'Крит','genreid=5'),(2,'c2','x')");
    Exec("INSERT INTO " + T(a.library, "svnews") + " VALUES (10,1),(11,2)");
    // Books 1 to 4 belong to A, the last with dl_done 0; book 9 belongs to another library.
    Exec("INSERT INTO " + T(a.main, "svdownload") +
         " (bookid,library,title,FullName,dl_position,dl_done,dl_date,dl_msg) VALUES "
         "(1," +
         lib +
         ",'Книга 😀','Автор',5,1,'2024-02-03 04:05:06','ok'),"
         "(2," +
         lib + ",'B','',3,1,NULL,''),(3," + lib +
         ",'C','',9,1,NULL,''),"
         "(4," +
         lib + ",'D','',7,0,NULL,''),(9,'other','X','',120,1,NULL,'')");
    Exec("INSERT INTO " + T(a.main, "svgroupname") +
         " VALUES (1,0,'Фантастика'),(2,1,'Любимое'),(3,0,'O''Brien \\\\ \"q\"')");
    Exec("INSERT INTO " + T(a.main, "svgroup") + " VALUES (NULL,1,1," + lib +
         ",'2024-01-01 00:00:00'),(NULL,2,2," + lib + ",NULL),(NULL,1,3," + lib +
         ",NULL),(NULL,5,1,'other',NULL)");
}

bool World::Backup(const ud::Databases& from, const std::string& path, ud::DataSets sets,
                   Log* log) {
    Log own;
    plug::run::CancelToken cancel;
    bool ok = ud::RunBackup({conn(), from, sets, path, texts}, log ? *log : own, cancel).done();
    if (!log && !ok) ADD_FAILURE() << own.All();
    return ok;
}

bool World::Restore(const ud::Databases& into, const std::string& path, ud::DataSets sets,
                    Log* log) {
    Log own;
    plug::run::CancelToken cancel;
    bool ok = ud::RunRestore({conn(), into, sets, path, texts}, log ? *log : own, cancel).done();
    if (!log && !ok) ADD_FAILURE() << own.All();
    return ok;
}

}  // namespace userdata_test
