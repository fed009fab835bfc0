// The table a downloaded dump loads, by its file's name.
#include "plug/import/dump_check.h"

#include <gtest/gtest.h>

namespace {

using plug::import::DumpTableName;

TEST(DumpTableName, TableOfTheFileName) {
    EXPECT_EQ(DumpTableName("lib.libbook.sql"), "libbook");
    EXPECT_EQ(DumpTableName("/x/y/lib.libavtoraliase.sql"), "libavtoraliase");
    EXPECT_EQ(DumpTableName("libseq.SQL"), "libseq");
    EXPECT_EQ(DumpTableName("lib.libbook.sql.gz"), "");
    EXPECT_EQ(DumpTableName(".sql"), "");
}

}  // namespace
