// The application side's entry list against the runtime's own: the same rows (index, name, flags, return size,
// the repeated entry) in the same order, and the same values as the tables the runtime hands out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/api/api_table.h"
#include "qor/api_index.h"

namespace {

// The common shape both lists are expanded into, so that they can be compared field by field.
// second is true for rows written with the _SECOND macro, which marks the repeated entry.
struct Row {
    bool second;
    int index;
    const char *name;
    int flags;
    int returnSize;
};

// The list header is included inside an array initialiser, and each of its macro lines becomes one
// braced Row. The trailing comma in the macro separates the rows.
#define QOR_INDEX_ENTRY(index, name, flags, returnSize) {false, index, #name, flags, returnSize},
#define QOR_INDEX_ENTRY_SECOND(index, name, flags, returnSize) {true, index, #name, flags, returnSize},
const Row kAppRows[] = {
#include "qor/api_index_list.h"
};

// The runtime's rows carry an extra function argument. The macro drops it, so both arrays have the
// same fields and the functions need not be declared here.
#define QOR_API(index, name, flags, returnSize, function) {false, index, #name, flags, returnSize},
#define QOR_API_SECOND(index, name, flags, returnSize, function) {true, index, #name, flags, returnSize},
const Row kRuntimeRows[] = {
#include "core/api/api_table_list.h"
};

// QOR_INDEX_<name> for every application-side row, as application code spells it.
#define QOR_INDEX_ENTRY(index, name, flags, returnSize) QOR_INDEX_##name,
#define QOR_INDEX_ENTRY_SECOND(index, name, flags, returnSize) QOR_INDEX_##name##_Second,
// This second inclusion works only if the list header has no include guard and undefines its
// macros at the end, because they are defined differently above. A row without a matching
// QOR_INDEX_ name fails to compile.
const int kEnumIndexes[] = {
#include "qor/api_index_list.h"
};

constexpr size_t kAppCount = sizeof kAppRows / sizeof kAppRows[0];
constexpr size_t kRuntimeCount = sizeof kRuntimeRows / sizeof kRuntimeRows[0];

std::string describe(const Row &row) {
    // Used only in failure texts. snprintf cuts a longer row at 159 characters instead of
    // overrunning the buffer.
    char text[160];
    std::snprintf(text, sizeof text, "%s(%d, %s, 0x%02X, %d)", row.second ? "SECOND" : "ENTRY", row.index, row.name,
                  static_cast<unsigned>(row.flags), row.returnSize);
    return text;
}

// The names come from separate string literals, so their text is compared and not their addresses.
bool sameRow(const Row &a, const Row &b) {
    return a.second == b.second && a.index == b.index && std::strcmp(a.name, b.name) == 0 && a.flags == b.flags &&
           a.returnSize == b.returnSize;
}

// One line per position where the lists differ (a missing row counts as a difference).
std::vector<std::string> listDifferences(const std::vector<Row> &app, const std::vector<Row> &runtime) {
    std::vector<std::string> out;
    // Runs to the end of the longer list, so surplus rows on either side are reported against
    // "(none)". Rows are paired by position only: one inserted in the middle shifts those after it
    // and makes them differ as well.
    const size_t rows = app.size() > runtime.size() ? app.size() : runtime.size();
    for (size_t i = 0; i < rows; ++i) {
        const std::string a = i < app.size() ? describe(app[i]) : "(none)";
        const std::string r = i < runtime.size() ? describe(runtime[i]) : "(none)";
        // The bounds are tested first, since sameRow may only index rows that exist in both lists.
        if (i >= app.size() || i >= runtime.size() || !sameRow(app[i], runtime[i]))
            out.push_back("row " + std::to_string(i) + ": application side " + a + ", runtime " + r);
    }
    return out;
}

const std::vector<Row> kApp(kAppRows, kAppRows + kAppCount);
const std::vector<Row> kRuntime(kRuntimeRows, kRuntimeRows + kRuntimeCount);

// The counts use EXPECT, so a wrong count does not hide the row differences that explain it.
TEST(ApiIndexList, MatchesTheRuntimeListRowByRow) {
    EXPECT_EQ(kAppCount, static_cast<size_t>(QOR_API_ENTRY_COUNT));
    EXPECT_EQ(kRuntimeCount, static_cast<size_t>(QOR_API_ENTRY_COUNT));
    for (const std::string &difference : listDifferences(kApp, kRuntime))
        ADD_FAILURE() << difference << " (run scripts/gen-api-index.py)";
}

TEST(ApiIndexList, MatchesTheTablesTheRuntimeHandsOut) {
    // Must stop the test on a mismatch, because the loop uses positions in this list to index the
    // runtime's tables.
    ASSERT_EQ(kAppCount, static_cast<size_t>(QOR_API_ENTRY_COUNT));
    for (size_t i = 0; i < kAppCount; ++i) {
        SCOPED_TRACE(describe(kAppRows[i]));
        // Each row's index equals its position, which is what lets an index serve directly as a
        // subscript into the tables.
        EXPECT_EQ(kAppRows[i].index, static_cast<int>(i));
        EXPECT_STREQ(kApiEntryNames[i], kAppRows[i].name);
        EXPECT_EQ(kApiEntryHashes[i], apiNameHash(kAppRows[i].name));
        // The runtime packs the flags and the return size into one value. The check below keeps
        // the list's flags out of the size bits, so the two parts cannot overlap.
        EXPECT_EQ(kApiEntryFlags[i], kAppRows[i].flags | kAppRows[i].returnSize);
        EXPECT_EQ(kAppRows[i].flags & QOR_API_FLAG_RETURN_SIZE_MASK, 0);
    }
}

TEST(ApiIndexList, IndexNamesAreTheRowIndexes) {
    // Checked at compile time, so the loop below can use kAppCount for both arrays once the rows
    // match the entry count.
    static_assert(sizeof kEnumIndexes / sizeof kEnumIndexes[0] == QOR_API_COUNT);
    static_assert(QOR_API_COUNT == QOR_API_ENTRY_COUNT);
    for (size_t i = 0; i < kAppCount; ++i)
        EXPECT_EQ(kEnumIndexes[i], kAppRows[i].index) << describe(kAppRows[i]);
    // The one repeated entry keeps both indexes under two names.
    EXPECT_EQ(QOR_INDEX_qorTimerGetMs + 1, QOR_INDEX_qorTimerGetMs_Second);
}

// The comparison itself: each kind of drift between the lists is reported at its row.
struct Drift {
    const char *what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*apply)(std::vector<Row> &rows);
    size_t reportedRow;
};

// The row numbers are tied to the present list of 648 rows, the last being 647. An edit must
// really change its row: 597 must not already return 4, and 598 must be the repeated entry. When
// the list grows or shifts, these numbers have to follow.
const Drift kDrifts[] = {
    {"renamed entry", [](std::vector<Row> &r) { r[436].name = "qorDeviceApiEnterRenamed"; }, 436},
    {"index changed", [](std::vector<Row> &r) { r[10].index = 11; }, 10},
    {"flags changed", [](std::vector<Row> &r) { r[89].flags ^= QOR_API_FLAG_GL; }, 89},
    {"return size changed", [](std::vector<Row> &r) { r[597].returnSize = 4; }, 597},
    {"repeat mark lost", [](std::vector<Row> &r) { r[598].second = false; }, 598},
    {"last row missing", [](std::vector<Row> &r) { r.pop_back(); }, 647},
    {"row added",
     [](std::vector<Row> &r) {
         r.push_back({false, 648, "qorExtra", 0, 4});
     },
     648},
};

class ApiIndexListDrift : public ::testing::TestWithParam<Drift> {};

TEST_P(ApiIndexListDrift, IsReportedAtItsRow) {
    // Edits a copy, so the shared list stays intact as the reference and for the other cases.
    std::vector<Row> drifted = kRuntime;
    GetParam().apply(drifted);
    const std::vector<std::string> differences = listDifferences(drifted, kRuntime);
    // Exactly one difference is expected, since each edit touches a single row or the end of the
    // list.
    ASSERT_EQ(differences.size(), 1u) << GetParam().what;
    // rfind with position 0 tests for a prefix. The colon is part of it, so "row 10:" does not
    // match a report for row 100.
    EXPECT_EQ(differences[0].rfind("row " + std::to_string(GetParam().reportedRow) + ":", 0), 0u) << differences[0];
}

INSTANTIATE_TEST_SUITE_P(Kinds, ApiIndexListDrift, ::testing::ValuesIn(kDrifts));

} // namespace
