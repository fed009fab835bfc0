// The statement splitting and the lexical rules under it, without a server.
#include "plug/catalogue/statement_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug/catalogue/sql_lexer.h"

namespace {

using namespace plug::catalogue;

// Runs a whole script through a StatementReader and returns the statement texts in order.
std::vector<std::string> Split(std::string_view script, bool escapes = true,
                               std::optional<ScriptFault>* fault = nullptr) {
    TextSource src(script);
    StatementReader reader(src);
    reader.SetBackslashEscapes(escapes);
    std::vector<std::string> out;
    while (auto st = reader.Next()) out.emplace_back(st->text);
    // Next returns nothing both at a proper end and at an unfinished one, so the fault is read
    // after the loop to tell them apart.
    if (fault) *fault = reader.fault();
    return out;
}

// The texts show what is trimmed: blanks and comments before a statement go, but what stands
// between its last word and the delimiter stays, as in the blank after END. The sandbox line
// vanishes although it starts like a conditional comment, and -- opens a comment only when a blank
// or control character follows.
TEST(StatementReader, SplitsAsTheCommandLineClientDoes) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> statements;
    } cases[] = {
        {"plain", "SELECT 1;SELECT 2;\n", {"SELECT 1", "SELECT 2"}},
        {"last without delimiter", "SELECT 1;\nSELECT 2\n", {"SELECT 1", "SELECT 2\n"}},
        {"empty statements", ";;SELECT 1;;", {"SELECT 1"}},
        {"delimiters in quotes",
         "INSERT INTO t VALUES ('a;b', \"c;d\", `e;f`);",
         {"INSERT INTO t VALUES ('a;b', \"c;d\", `e;f`)"}},
        {"doubled and escaped quotes",
         "SELECT 'it''s;', 'x\\';y';SELECT 2;",
         {"SELECT 'it''s;', 'x\\';y'", "SELECT 2"}},
        {"comments between statements",
         "-- one;\n# two;\n/* three; */ SELECT 1; --not a comment\n;",
         {"SELECT 1", "--not a comment\n"}},
        {"comments inside a statement",
         "SELECT 1 -- x;\n, 2 /* ; */;",
         {"SELECT 1 -- x;\n, 2 /* ; */"}},
        {"conditional comments keep their ;",
         "/*!40101 SET @a=1; SET @b=2 */;\n/*M!100100 SELECT 3 */;",
         {"/*!40101 SET @a=1; SET @b=2 */", "/*M!100100 SELECT 3 */"}},
        {"sandbox line and byte-order mark",
         "\xEF\xBB\xBF/*M!999999\\- enable the sandbox mode */\nSELECT 1;",
         {"SELECT 1"}},
        {"DELIMITER lines",
         "DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SELECT 1; END ;;\ndelimiter $$\nSELECT 2$$\n"
         "DELIMITER ;\nSELECT 3;",
         {"CREATE PROCEDURE p() BEGIN SELECT 1; END ", "SELECT 2", "SELECT 3"}},
        {"a dash that starts no comment", "SELECT 5-1;SELECT 1--2;", {"SELECT 5-1", "SELECT 1--2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.script), c.statements) << c.name;
}

// One backslash decides the split. When it escapes, the quote after it is part of the string,
// which runs on over the semicolon to the quote after b. When it doesn't, that quote closes the
// string and the semicolon ends the statement.
TEST(StatementReader, BackslashesEscapeOnlyInTheirMode) {
    EXPECT_EQ(Split("SELECT 'a\\';b';", true), std::vector<std::string>{"SELECT 'a\\';b'"});
    EXPECT_EQ(Split("SELECT 'a\\';SELECT 'b';", false),
              (std::vector<std::string>{"SELECT 'a\\'", "SELECT 'b'"}));
}

TEST(StatementReader, TellsWhereEachStatementStarts) {
    TextSource src("SELECT 1;\n  SELECT\n2;\r\n\tSELECT 3");
    StatementReader r(src);
    // Declarators are initialised from left to right, so a, b and c are the first, second and
    // third statement.
    auto a = r.Next(), b = r.Next(), c = r.Next();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(std::vector<uint64_t>({a->number, a->line, a->column, a->offset}),
              std::vector<uint64_t>({1, 1, 1, 0}));
    // Line and column count from 1, the offset from 0. The first line takes 10 bytes and two
    // blanks follow, which puts SELECT at offset 12, column 3.
    EXPECT_EQ(std::vector<uint64_t>({b->number, b->line, b->column, b->offset}),
              std::vector<uint64_t>({2, 2, 3, 12}));
    // The carriage return adds to the offset but not to the line number, and the tab counts as one
    // column: the tab is byte 23, so SELECT starts at 24 in column 2.
    EXPECT_EQ(std::vector<uint64_t>({c->number, c->line, c->column, c->offset}),
              std::vector<uint64_t>({3, 4, 2, 24}));
    EXPECT_FALSE(r.Next());
    EXPECT_FALSE(r.fault());
    EXPECT_EQ(r.Percent(), 100);
}

TEST(StatementReader, AScriptEndingInsideAQuoteOrCommentIsAFault) {
    struct Case {
        std::string script;
        size_t complete;
        std::string what;
        uint64_t line;
    } cases[] = {
        {"SELECT 1;\nSELECT 'open;\n", 1, "Unterminated string starting at line 2", 2},
        {"SELECT 1;\n/* open", 1, "Unterminated comment starting at line 2", 2},
        {"SELECT `x;", 0, "Unterminated quoted name starting at line 1", 1},
        {"/*!40101 SET @a=1;", 0, "Unterminated conditional comment starting at line 1", 1},
    };
    for (const auto& c : cases) {
        std::optional<ScriptFault> fault;
        auto statements = Split(c.script, true, &fault);
        EXPECT_EQ(statements.size(), c.complete) << c.script;
        ASSERT_TRUE(fault) << c.script;
        EXPECT_EQ(fault->message.rfind(c.what, 0), 0u) << fault->message;
        EXPECT_EQ(fault->line, c.line);
        // The unfinished piece gets the next number after the complete statements: 2 after one of
        // them, 1 where the script begins with the fault. The line is where the quote or comment
        // opens, not where the script ends.
        EXPECT_EQ(fault->statement, c.complete + 1);
    }
}

TEST(StatementReader, StatementsLongerThanTheBufferAndManySmallOnes) {
    // One statement of 3 MB (quotes with delimiters inside, across the reads),
    // then 100,000 short ones.
    std::string big = "INSERT INTO t VALUES ";
    while (big.size() < 3'000'000) big += "('a;b\\'c'),";
    // The repeated group is 11 bytes long and holds both a semicolon and an escaped quote, so
    // losing the quote state at a refill would split the statement or run past its end.
    big += "('end')";
    std::string script = big + ";\n";
    for (int i = 0; i < 100000; ++i) script += "SELECT " + std::to_string(i) + ";\n";
    TextSource src(script);
    StatementReader r(src);
    auto first = r.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, big);
    // Starts at 1 for the long statement already read, so the 100,000 short ones bring it to
    // 100001. The last text is SELECT 99999 because i starts at 0.
    uint64_t n = 1;
    std::string last;
    while (auto st = r.Next()) ++n, last = std::string(st->text);
    EXPECT_EQ(n, 100001u);
    EXPECT_EQ(last, "SELECT 99999");
    EXPECT_FALSE(r.fault());
}

TEST(StatementReader, CommentsBetweenStatementsGoToTheSink) {
    // Line comments with and without their line end, a block comment, the
    // sandbox line, one that ends the script; none from inside a statement.
    const std::string long_comment = "-- " + std::string(400, 'x');
    const std::string script = "-- head\r\n# two\nSELECT 1 -- inside\n;\n/* three\n */" +
                               long_comment + "\n/*M!999999\\- enable the sandbox mode */\n" +
                               "SELECT 2;\n-- end of script";
    for (size_t chunk : {size_t{0}, size_t{1}}) {  // whole, and byte by byte through a source
        // Handing out one byte per Read makes each opener, closer and line end straddle two reads.
        // Returning 0 signals the end of the script.
        struct Dribble : ByteSource {
            explicit Dribble(std::string_view t) : text(t) {}
            size_t Read(char* out, size_t n) override {
                if (pos == text.size() || n == 0) return 0;
                *out = text[pos++];
                return 1;
            }
            uint64_t Size() const override { return text.size(); }
            std::string_view text;
            size_t pos = 0;
        } dribble(script);
        // Built anew in each round, since a source is used up by reading it.
        TextSource whole(script);
        ByteSource& src = chunk ? static_cast<ByteSource&>(dribble) : whole;
        StatementReader r(src);
        std::vector<std::string> seen;
        // Comments and statements go into one list, so their order relative to each other is
        // checked as well. The line prefix marks the entries that came from the sink.
        r.SetCommentSink([&seen](std::string_view c, uint64_t line) {
            seen.push_back(std::to_string(line) + ":" + std::string(c));
        });
        while (auto st = r.Next()) seen.push_back(std::string(st->text));
        // A line comment is passed on without its \n but with a \r before it, and the 403 bytes of
        // the long one are cut to kErrorTextBytes. Comments that Split drops, such as the sandbox
        // line, arrive here too.
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "1:-- head\r", "2:# two", "SELECT 1 -- inside\n", "5:/* three\n */",
                            "6:" + long_comment.substr(0, StatementReader::kErrorTextBytes),
                            "7:/*M!999999\\- enable the sandbox mode */", "SELECT 2",
                            "9:-- end of script"}))
            << chunk;
        EXPECT_FALSE(r.fault());
    }
}

TEST(StatementReader, DelimiterCommandsOffAndAnUndelimitedLastStatement) {
    TextSource src("DELIMITER ;;\nSELECT 1;\nSELECT 2");
    StatementReader r(src);
    r.SetDelimiterCommands(false);
    std::vector<std::pair<std::string, bool>> seen;
    while (auto st = r.Next()) seen.emplace_back(st->text, st->delimited);
    // With the commands off, DELIMITER is ordinary text that ends at the first semicolon, and the
    // empty statement between the two semicolons is skipped. The flag is false for SELECT 2, which
    // the end of the script closes.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"DELIMITER ", true}, {"SELECT 1", true}, {"SELECT 2", false}}));
}

// The scans stop short where the byte that decides is not in the range: the
// streaming reader reads on from there, the backup reader takes it as the end.
TEST(SqlLexer, QuotesAndCommentsEndWhereTheServerEndsThem) {
    struct Case {
        const char* name;
        std::string text;  // from just after the opening bytes
        char quote;        // 0: a block comment
        bool escapes;
        long end;  // where the scan stops: past the closing bytes, or before them (negated)
    } cases[] = {
        {"plain", "ab'cd", '\'', true, 3},
        {"escaped quote", "a\\'b'c", '\'', true, 5},
        {"escaped backslash before the quote", "a\\\\'b", '\'', true, 4},
        {"escapes off", "a\\'b'", '\'', false, 3},
        {"no escapes in a quoted name", "a\\`b`", '`', true, 3},
        {"doubled quote closes", "''", '\'', true, 1},
        {"backslash as the last byte", "ab\\", '"', true, -2},
        {"escaped quote as the last bytes", "ab\\\"", '"', true, -4},
        {"not closed", "abc", '"', true, -3},
        {"comment", "a*b*/c", 0, false, 5},
        {"comment's star as the last byte", "a*", 0, false, -1},
        {"star slash split by the star", "**/", 0, false, 3},
    };
    for (const auto& c : cases) {
        const char* b = c.text.data();
        const char* e = b + c.text.size();
        // The scan starts just after the opening bytes, so the caller has to say which quote was
        // opened; a quote of 0 selects the comment scan.
        const sql::Scan s =
            c.quote ? sql::ScanQuoted(b, e, c.quote, c.escapes) : sql::ScanBlockComment(b, e);
        EXPECT_EQ(s.closed ? s.p - b : -(s.p - b), c.end) << c.name;
    }
}

TEST(SqlLexer, WhatOpensAtAPosition) {
    using sql::Opener;
    struct Case {
        std::string text;
        Opener what;
        size_t length;
    } cases[] = {
        {"'", Opener::kQuote, 1},           {"#x", Opener::kLineComment, 1},
        {"--", Opener::kLineComment, 2},    {"--\tx", Opener::kLineComment, 2},
        {"--x", Opener::kNone, 0},          {"-", Opener::kNone, 0},
        {"/*", Opener::kBlockComment, 2},   {"/*M", Opener::kBlockComment, 2},
        {"/*M?", Opener::kBlockComment, 2}, {"/*!", Opener::kConditional, 3},
        {"/*M!1", Opener::kConditional, 4}, {"/x", Opener::kNone, 0},
    };
    for (const auto& c : cases) {
        const sql::Opening o = sql::OpenerAt(c.text.data(), c.text.size());
        EXPECT_EQ(o.what, c.what) << c.text;
        EXPECT_EQ(o.length, c.length) << c.text;
    }
}

}  // namespace
