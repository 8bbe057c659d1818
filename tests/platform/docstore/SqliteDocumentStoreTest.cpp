/*
 * Runs the SQLite document store against real files in a temporary folder and checks its answers
 * when the file cannot be opened, holds damaged data or is locked by another connection. Raw
 * sqlite3 calls play the outside party: they read the journal mode, spoil a stored body or hold
 * the write lock while the store works on the same file. Failures come back in the result as an
 * error code or a Faulted status with a text.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>

#include "platform/docstore/SqliteDocumentStore.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

TEST(SqliteDocumentStore, MissingFolderFailsEveryRequestAndCreatesNothing) {
    test::TempDir dir;
    const auto folder = dir / "not-there";
    // Construction succeeds although the folder is missing; the failure shows up only in the
    // results of the requests. SQLite can create a database file but not its parent folder.
    SqliteDocumentStore store({.file = folder / "catalogue.sqlite"});
    const StoreError errors[] = {
        store.Get("stories/s1").error,
        store.List("stories").error,
        store.Query("stories", "publish", true).error,
        store.Set("stories/s1", {{"a", 1}}).error,
        store.Update("stories/s1", {{"a", 1}}).error,
    };
    for (const auto& error : errors) {
        EXPECT_EQ(error.code, StoreErrorCode::Unavailable);
        EXPECT_NE(error.message.find("unable to open database file"), std::string::npos)
            << error.message;
        EXPECT_NE(error.message.find("catalogue.sqlite"), std::string::npos) << error.message;
    }
    EXPECT_EQ(store.Get("stories/..").error.code, StoreErrorCode::InvalidPath)
        << "paths are checked before the file is opened";
    std::string why;
    EXPECT_FALSE(store.CheckAvailable(why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(std::filesystem::exists(folder));

    std::filesystem::create_directories(folder);
    EXPECT_TRUE(store.Set("stories/s1", {{"a", 1}}).Ok()) << "the next request tries again";
}

TEST(SqliteDocumentStore, WalFileAndDamagedFiles) {
    test::TempDir dir;
    const auto file = dir / "catalogue.sqlite";
    {
        SqliteDocumentStore store({.file = file});
        ASSERT_TRUE(store.Set("stories/s1", {{"a", 1}}).Ok());
        // WAL mode is recorded in the database file itself, so this separate connection sees the
        // mode that the store chose.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
        sqlite3_finalize(stmt);
        // A stored body that is not typed JSON is reported, not thrown.
        ASSERT_EQ(
            sqlite3_exec(db, "UPDATE documents SET body = '{broken'", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
        auto damaged = store.Get("stories/s1");
        EXPECT_EQ(damaged.status, TaskStatus::Faulted);
        EXPECT_NE(damaged.ExceptionText().find("stories/s1 is damaged"), std::string::npos)
            << damaged.ExceptionText();
    }
    const auto other = dir / "not-a-database.sqlite";
    // A non-empty file without SQLite's header is refused as "not a database". An empty file would
    // not do here, because SQLite takes it for a new database.
    std::ofstream(other) << std::string(8192, 'x');
    SqliteDocumentStore store({.file = other});
    auto result = store.Get("stories/s1");
    EXPECT_EQ(result.status, TaskStatus::Faulted);
    EXPECT_NE(result.ExceptionText().find("not a database"), std::string::npos)
        << result.ExceptionText();
}

TEST(SqliteDocumentStore, AWriterThatHoldsTheLockMakesWritesTimeOutNotHang) {
    test::TempDir dir;
    const auto file = dir / "catalogue.sqlite";
    SqliteDocumentStore store({.file = file, .busyTimeout = 200ms});
    ASSERT_TRUE(store.Set("stories/s1", {{"a", 1}}).Ok());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without writing anything, so the Set below
    // cannot start its own write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    auto blocked = store.Set("stories/s1", {{"a", 2}});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(blocked.error.code, StoreErrorCode::Timeout) << blocked.ExceptionText();
    EXPECT_NE(blocked.ExceptionText().find("locked"), std::string::npos) << blocked.ExceptionText();
    // The bound is 25 times the 200 ms busy timeout, which leaves room for a slow machine but
    // still catches an endless wait.
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(store.Get("stories/s1").Ok()) << "readers go on beside a writer (WAL)";
    // The lock must be given up before the last Set, which would otherwise time out like the one
    // with value 2.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(store.Set("stories/s1", {{"a", 3}}).Ok());
    EXPECT_EQ(store.Get("stories/s1").value.fields.At("a").AsInteger(), 3);
}

}  // namespace
}  // namespace kavlo
