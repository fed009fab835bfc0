// The alias dump file's bytes, its writers, and the rename steps around it.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "plug/alias/dump.h"
#include "plug/run/errors.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace plug::alias;
using testing_support::TempDir;

// The import's file for three kept entries, one line per row, without line ends.
constexpr const char* kImportFile[] = {
    "-- MySQL dump 10.11",
    "--",
    "-- Host: localhost    Database: library",
    "-- ------------------------------------------------------",
    "-- Server version\t5.0.87-log",
    "",
    "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;",
    "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;",
    "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;",
    "/*!40101 SET NAMES UTF8 */;",
    "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;",
    "/*!40103 SET TIME_ZONE='+00:00' */;",
    "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;",
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;",
    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;",
    "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;",
    "",
    "--",
    "-- Table structure for table `svauthoraliase`",
    "--",
    "",
    "DROP TABLE IF EXISTS `svauthoraliase`;",
    "/*!40101 SET @saved_cs_client     = @@character_set_client */;",
    "/*!40101 SET character_set_client = utf8 */;",
    "CREATE TABLE `svauthoraliase` (",
    "  `AliaseId` int(11) NOT NULL auto_increment,",
    "  `BadId` int(11) NOT NULL default '0',",
    "  `GoodId` int(11) NOT NULL default '0',",
    "  PRIMARY KEY  (`AliaseId`),",
    "  KEY `u` (`BadId`,`GoodId`),",
    "  KEY `BadId` (`BadId`),",
    "  KEY `GoodId` (`GoodId`)",
    ") ENGINE=MyISAM AUTO_INCREMENT=0 DEFAULT CHARSET=utf8;",
    "/*!40101 SET character_set_client = @saved_cs_client */;",
    "",
    "--",
    "-- Dumping data for table `svauthoraliase`",
    "--",
    "LOCK TABLES `svauthoraliase` WRITE;",
    "/*!40000 ALTER TABLE `svauthoraliase` DISABLE KEYS */;",
    "INSERT ignore INTO `svauthoraliase` VALUES (1,10,40),(2,20,40),(3,30,40);",
    "/*!40000 ALTER TABLE `svauthoraliase` ENABLE KEYS */;",
    "UNLOCK TABLES;",
    "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;",
    "",
    "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;",
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;",
    "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;",
    "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;",
    "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;",
    "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;",
    "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;",
    "",
    "-- Dump completed on 2010-08-31 19:50:02",
};

// Each line gets CR LF, the last one too, so an expected file built here ends with a line break
// after its "Dump completed" row.
std::string WithCrLf(std::vector<std::string> lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// Builds the whole expected file from the shared rows, with just the data row exchanged, so a test
// states only the statement it is about.
std::string ImportFile(const std::string& data_line) {
    std::vector<std::string> lines(std::begin(kImportFile), std::end(kImportFile));
    // Index 40 is the INSERT row, between DISABLE KEYS at 39 and ENABLE KEYS at 41. It has to move
    // along with any row added or removed above it.
    lines[40] = data_line;
    return WithCrLf(lines);
}

TEST(AliasDump, ImportFileByteForByte) {
    // Guards the fixed indexes 40 and 41 used in this file: a change in the number of rows stops
    // the build here instead of replacing the wrong row.
    static_assert(std::size(kImportFile) == 54);
    TempDir dir;
    std::string fn = dir.str() + "lib.libavtoraliase.sql";
    // The chain 10 to 20 to 30 to 40 is followed to its end, so all three entries come out with
    // GoodId 40 and keep positions 1, 2 and 3.
    auto r = ResolveAliasPairs({10, 20, 30}, {20, 30, 40});
    WriteAliasDump(fn, ImportAliasLayout(), r.kept);
    EXPECT_EQ(
        platform::ReadWholeFile(fn).value(),
        ImportFile("INSERT ignore INTO `svauthoraliase` VALUES (1,10,40),(2,20,40),(3,30,40);"));
}

TEST(AliasDump, DataLineKeepsPositionsOfDroppedEntries) {
    // The first number of a tuple is the entry's place in the input, counted from 1, and dropped
    // entries leave gaps. In the third case the self maps at 1 and 3 go and (1,2) is written as
    // (2,1,2). The last case shows that the sign of GoodId decides: BadId -5 with GoodId 0 stays,
    // while the lowest 32-bit GoodId is dropped. That value is written as a subtraction because
    // 2147483648 does not fit an int.
    struct Case {
        std::vector<int32_t> bad, good;
        std::string tail;
    } cases[] = {
        {{1, 2}, {2, 1}, "VALUES (2,2,1);"},
        {{1, 3}, {2, 3}, "VALUES (1,1,2);"},
        {{5, 1, 7}, {5, 2, 7}, "VALUES (2,1,2);"},
        {{-5, 2147483647}, {0, -2147483647 - 1}, "VALUES (1,-5,0);"},
    };
    for (const auto& c : cases) {
        auto r = ResolveAliasPairs(c.bad, c.good);
        EXPECT_EQ(AliasDataLine(ImportAliasLayout(), r.kept),
                  "INSERT ignore INTO `svauthoraliase` " + c.tail);
    }
}

// A self map is dropped, so (5,5) leaves nothing to write. VALUES without a tuple would be a
// syntax error in MySQL; a SELECT whose WHERE is 0 yields no rows, so the statement runs and
// inserts nothing.
TEST(AliasDump, NoKeptEntryStillGivesALoadableStatement) {
    TempDir dir;
    std::string fn = dir.str() + "a.sql";
    WriteAliasDump(fn, ImportAliasLayout(), ResolveAliasPairs({5}, {5}).kept);
    EXPECT_EQ(platform::ReadWholeFile(fn).value(),
              ImportFile("INSERT ignore INTO `svauthoraliase` SELECT 0,0,0 FROM DUAL WHERE 0;"));
}

TEST(AliasDump, HeaderTruncatesAndTheOthersAppend) {
    TempDir dir;
    // The old content is longer than the complete dump, so a header that overwrote without
    // truncating would leave some of the x characters at the end and fail the comparison.
    std::string fn = dir.Write("a.sql", std::string(100000, 'x'));
    AliasDumpLayout layout = ImportAliasLayout();
    std::vector<AliasTuple> kept{{1, 10, 40}, {2, 20, 40}, {3, 30, 40}};
    saveheader(fn, layout);
    savedata(fn, layout, kept);
    savefootter(fn, layout);
    // The second call must add another copy of rows 41 to 53. A writer that truncated would leave
    // only its own rows.
    savefootter(fn, layout);
    std::string footer = WithCrLf({std::begin(kImportFile) + 41, std::end(kImportFile)});
    EXPECT_EQ(
        platform::ReadWholeFile(fn).value(),
        ImportFile("INSERT ignore INTO `svauthoraliase` VALUES (1,10,40),(2,20,40),(3,30,40);") +
            footer);
}

TEST(AliasDump, WritersRaiseWhenTheFileCannotBeWritten) {
    TempDir dir;
    // The folder "missing" is not created, so the file cannot be opened. Each writer is called by
    // itself and must raise, savedata even with no entries to write.
    std::string fn = dir.str() + "missing" + platform::kPathDelim + "a.sql";
    AliasDumpLayout layout = ImportAliasLayout();
    EXPECT_THROW(saveheader(fn, layout), plug::FileIoError);
    EXPECT_THROW(savedata(fn, layout, {}), plug::FileIoError);
    EXPECT_THROW(savefootter(fn, layout), plug::FileIoError);
}

TEST(AliasDump, CounterLine) {
    // The third counter, the marker, does not appear in the text. The value -84 fits 42
    // replacements, as the marker falls by 2 with each one. The space after the first colon and
    // its absence after the second are part of the expected text.
    EXPECT_EQ(AliasCounterLine("Проходов", "Замен", {3, 42, -84}), "Проходов: 3 - Замен:42");
}

// The import keeps the download as ".old" before writing, and puts it back
// after loading the generated file.
TEST(AliasDump, KeepAndPutBack) {
    // `kept` is the result expected from KeepDownloadedAliasDump: false when an ".old" is already
    // there as well as when there is no download. In the second case the newer download stays
    // under its own name, is overwritten by the generated file, and "earlier" is what comes back.
    struct Case {
        const char* name;
        const char* download;  // nullptr: no file
        const char* old;
        bool kept;
        const char* after_put_back;
    } cases[] = {
        {"download only", "downloaded", nullptr, true, "downloaded"},
        {"earlier .old stays", "downloaded", "earlier", false, "earlier"},
        {"nothing there", nullptr, nullptr, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so an ".old" or a generated file from one case cannot change
        // the result of the next.
        TempDir dir;
        const std::string name = dir.str() + "lib.libavtoraliase.sql";
        const std::string old = name + ".old";
        if (c.download) dir.Write("lib.libavtoraliase.sql", c.download);
        if (c.old) dir.Write("lib.libavtoraliase.sql.old", c.old);

        EXPECT_EQ(KeepDownloadedAliasDump(dir.str()), c.kept);
        // Keeping moves the file instead of copying it: the plain name must be free afterwards.
        if (c.kept) {
            EXPECT_FALSE(platform::FileExists(name));
        }
        if (c.old) {
            EXPECT_EQ(platform::ReadWholeFile(old).value(), c.old);
        }
        WriteAliasDump(name, ImportAliasLayout(), {});
        // With the generated file in place, putting back has to replace an existing file, not just
        // rename to a free name.
        ASSERT_TRUE(platform::FileExists(name));

        PutBackAliasDump(dir.str());
        // The ".old" must be gone after the put-back, since one left behind would make the next
        // keep step return false, as in the second case.
        EXPECT_FALSE(platform::FileExists(old));
        // Without a kept download, the first 19 characters, the length of the dump's first row,
        // are enough to recognise the generated file.
        if (c.after_put_back) {
            EXPECT_EQ(platform::ReadWholeFile(name).value(), c.after_put_back);
        } else {
            // Nothing was kept, so the generated file stays.
            EXPECT_EQ(platform::ReadWholeFile(name).value().substr(0, 19), "-- MySQL dump 10.11");
        }
    }
}

}  // namespace
