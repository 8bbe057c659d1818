// One suite, every adapter: what the app and the publishing tool rely on from a document store.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/docstore/TypedJson.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

std::vector<std::string> Ids(const std::vector<DocumentSnapshot>& docs) {
    std::vector<std::string> ids;
    for (const auto& d : docs) ids.push_back(d.id);
    return ids;
}

std::string Show(const DocumentMap& map) {
    try {
        return TypedJson::Write(map);
    } catch (const std::exception& e) {
        return e.what();
    }
}

class DocumentStoreContract : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            KAVLO_REQUIRE_POSTGRES();
            std::string why;
            const std::string url = test::PostgresServer::Shared().CreateDatabase("contract", &why);
            ASSERT_FALSE(url.empty()) << why;
            store_ =
                std::make_unique<PostgresDocumentStore>(PostgresStoreOptions{.connection = url});
        } else {
            store_ = std::make_unique<SqliteDocumentStore>(
                SqliteStoreOptions{.file = dir_ / "catalogue.sqlite"});
        }
    }

    DocumentStore& store() { return *store_; }

    void Put(const std::string& path, const DocumentMap& fields) {
        auto result = store().Set(path, fields);
        ASSERT_TRUE(result.Ok()) << path << ": " << result.ExceptionText();
    }

    DocumentSnapshot Fetch(const std::string& path) {
        auto result = store().Get(path);
        EXPECT_TRUE(result.Ok()) << path << ": " << result.ExceptionText();
        return result.value;
    }

    std::vector<std::string> QueryIds(const std::string& field, const Value& equals) {
        auto result = store().Query("stories", field, equals);
        EXPECT_TRUE(result.Ok()) << result.ExceptionText();
        for (const auto& d : result.value) EXPECT_TRUE(d.fields.At(field).Equals(equals)) << d.id;
        return Ids(result.value);
    }

    test::TempDir dir_;
    std::unique_ptr<DocumentStore> store_;
};

TEST_P(DocumentStoreContract, EveryKindComesBackAsWritten) {
    const Timestamp withNanos{1797972420, 123456789};
    DocumentMap episode{{"file", "ep1.pdf"}, {"id", "e1"}, {"index", 1}, {"ad", true}};
    const DocumentMap doc{
        {"text", "Tëxt with \"quotes\", \\ and a\nnewline"},
        {"empty", ""},
        {"nul", std::string("a\0b", 3)},
        {"yes", true},
        {"no", false},
        {"whole", int64_t{42}},
        {"min", std::numeric_limits<int64_t>::min()},
        {"max", std::numeric_limits<int64_t>::max()},
        {"floating", 0.1 + 0.2},
        {"wholeFloating", 3.0},
        {"negativeZero", -0.0},
        {"tiny", 5e-324},
        {"huge", 1.7976931348623157e308},
        {"time", withNanos},
        {"epoch", Timestamp{0, 0}},
        {"none", Value()},
        {"episodes", ValueList{Value(episode), Value(DocumentMap{{"id", "e2"}})}},
        {"nested", DocumentMap{{"list", ValueList{Value(1), Value(ValueList{Value("deep")}),
                                                  Value(DocumentMap{})}},
                               {"time", Timestamp{-1, 999999999}}}},
        {"emptyList", ValueList{}},
        {"emptyMap", DocumentMap{}},
        {"looksLikeTime", DocumentMap{{"$timestamp", "2026-12-22T20:47:00Z"}}},
    };
    Put("stories/all-kinds", doc);

    const auto got = Fetch("stories/all-kinds");
    EXPECT_TRUE(got.exists);
    EXPECT_EQ(got.id, "all-kinds");
    EXPECT_EQ(got.path, "stories/all-kinds");
    EXPECT_FALSE(got.fields.ContainsKey("id")) << "the identifier is not a field";
    EXPECT_TRUE(got.fields.SameContent(doc)) << Show(got.fields);
    EXPECT_TRUE(got.fields.At("wholeFloating").IsDouble());
    EXPECT_TRUE(got.fields.At("whole").IsInteger());
    EXPECT_TRUE(std::signbit(got.fields.At("negativeZero").AsDouble()));
    EXPECT_EQ(got.fields.At("time").AsTimestamp(), withNanos);
    EXPECT_TRUE(got.fields.At("looksLikeTime").IsMap());
    EXPECT_FALSE(got.fields == doc) << "a new map, not the one written";
}

TEST_P(DocumentStoreContract, MissingDocumentsAndLeadingSlash) {
    const auto missing = Fetch("stories/nothing");
    EXPECT_FALSE(missing.exists);
    EXPECT_EQ(missing.id, "nothing");
    EXPECT_TRUE(missing.fields.Empty());

    Put("/stories/s1", {{"name", "One"}});
    const auto got = Fetch("stories/s1");
    EXPECT_TRUE(got.exists);
    EXPECT_EQ(got.path, "stories/s1");
    EXPECT_EQ(Fetch("/stories/s1").fields.At("name").AsText(), "One");

    Put("users/u1/notes/n1", {{"x", 1}});
    EXPECT_TRUE(Fetch("users/u1/notes/n1").exists);
    EXPECT_FALSE(Fetch("users/u1").exists) << "a document below does not make its parent";
}

TEST_P(DocumentStoreContract, SetReplacesTheWholeDocument) {
    Put("stories/s1", {{"name", "Old"}, {"views", 120}, {"extra", true}});
    Put("stories/s1", {{"name", "New"}, {"views", 1}});
    const auto got = Fetch("stories/s1");
    EXPECT_TRUE(got.fields.SameContent(DocumentMap{{"name", "New"}, {"views", 1}}))
        << Show(got.fields);
    Put("stories/s1", {});
    EXPECT_TRUE(Fetch("stories/s1").exists) << "an empty document still exists";
    EXPECT_TRUE(Fetch("stories/s1").fields.Empty());
}

TEST_P(DocumentStoreContract, UpdateMergesNamedFieldsAndNeedsTheDocument) {
    auto missing = store().Update("home/grid", {{"stories", ValueList{Value("a")}}});
    EXPECT_EQ(missing.status, TaskStatus::Faulted);
    EXPECT_EQ(missing.error.code, StoreErrorCode::NotFound);
    EXPECT_NE(missing.ExceptionText().find("home/grid"), std::string::npos)
        << missing.ExceptionText();
    EXPECT_FALSE(Fetch("home/grid").exists) << "a failed update creates nothing";

    Put("home/grid", {{"name", "Grid"},
                      {"index", 2},
                      {"stories", ValueList{Value("a"), Value("b"), Value("c")}}});
    auto updated =
        store().Update("home/grid", {{"stories", ValueList{Value("z")}}, {"layout", "grid"}});
    ASSERT_TRUE(updated.Ok()) << updated.ExceptionText();
    EXPECT_TRUE(Fetch("home/grid")
                    .fields.SameContent(DocumentMap{{"name", "Grid"},
                                                    {"index", 2},
                                                    {"stories", ValueList{Value("z")}},
                                                    {"layout", "grid"}}))
        << Show(Fetch("home/grid").fields);

    ASSERT_TRUE(store().Update("home/grid", {{"stories", ValueList{}}}).Ok());
    EXPECT_TRUE(Fetch("home/grid").fields.At("stories").AsList().empty());
    ASSERT_TRUE(store().Update("home/grid", {}).Ok()) << "nothing to change is fine";
}

TEST_P(DocumentStoreContract, ListsInOrderOfFirstCreation) {
    EXPECT_TRUE(store().List("stories").Ok());
    EXPECT_TRUE(store().List("stories").value.empty());
    for (const char* id : {"c", "a", "b", "d"}) Put(std::string("stories/") + id, {{"n", id}});
    Put("stories/a", {{"n", "again"}});                           // replacing keeps its place
    ASSERT_TRUE(store().Update("stories/c", {{"n", "x"}}).Ok());  // so does updating
    Put("stories2/e", {});
    Put("stories/a/notes/f", {});
    Put("users/u1", {});

    auto list = store().List("/stories");
    ASSERT_TRUE(list.Ok()) << list.ExceptionText();
    EXPECT_EQ(Ids(list.value), (std::vector<std::string>{"c", "a", "b", "d"}));
    EXPECT_EQ(list.value[1].fields.At("n").AsText(), "again");
    EXPECT_EQ(list.value[1].path, "stories/a");
    EXPECT_EQ(Ids(store().List("stories/a/notes").value), (std::vector<std::string>{"f"}));
}

TEST_P(DocumentStoreContract, LargeResultsKeepTheStoresOrder) {
    constexpr int Count = 1500;  // read in chunks on several threads
    for (int i = 0; i < Count; ++i)
        Put("stories/s" + std::to_string((i * 7919) % Count),
            {{"n", i}, {"publish", i % 3 != 0}, {"tags", ValueList{Value("a"), Value(i)}}});
    auto list = store().List("stories");
    ASSERT_TRUE(list.Ok()) << list.ExceptionText();
    ASSERT_EQ(list.value.size(), static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i) {
        EXPECT_EQ(list.value[i].id, "s" + std::to_string((i * 7919) % Count));
        EXPECT_EQ(list.value[i].fields.At("n").AsInteger(), i);
    }
    auto published = store().Query("stories", "publish", true);
    ASSERT_TRUE(published.Ok());
    ASSERT_EQ(published.value.size(), static_cast<size_t>(Count - Count / 3));
    int64_t previous = -1;
    for (const auto& d : published.value) {
        EXPECT_GT(d.fields.At("n").AsInteger(), previous);
        previous = d.fields.At("n").AsInteger();
    }
}

TEST_P(DocumentStoreContract, QueryMatchesTheSameKindAndValueOnly) {
    const Timestamp time{1797972420, 5};
    const std::string longText(3000, 'x');
    Put("stories/bool1", {{"publish", true}});
    Put("stories/int", {{"publish", 1}});
    Put("stories/double", {{"publish", 1.0}});
    Put("stories/text", {{"publish", "true"}});
    Put("stories/false", {{"publish", false}});
    Put("stories/absent", {{"other", true}});
    Put("stories/none", {{"publish", Value()}});
    Put("stories/time", {{"publish", time}});
    Put("stories/long", {{"publish", longText}});
    Put("stories/list", {{"publish", ValueList{Value(true)}}});
    Put("stories/map", {{"publish", DocumentMap{{"a", 1}}}});
    Put("stories/bool2", {{"publish", true}, {"name", "second"}});
    Put("stories/nested", {{"inner", DocumentMap{{"publish", true}}}});
    Put("home/bool3", {{"publish", true}});

    EXPECT_EQ(QueryIds("publish", true), (std::vector<std::string>{"bool1", "bool2"}));
    EXPECT_EQ(QueryIds("publish", 1), (std::vector<std::string>{"int"}));
    EXPECT_EQ(QueryIds("publish", 1.0), (std::vector<std::string>{"double"}));
    EXPECT_EQ(QueryIds("publish", "true"), (std::vector<std::string>{"text"}));
    EXPECT_EQ(QueryIds("publish", false), (std::vector<std::string>{"false"}));
    EXPECT_EQ(QueryIds("publish", Value()), (std::vector<std::string>{"none"}));
    EXPECT_EQ(QueryIds("publish", time), (std::vector<std::string>{"time"}));
    EXPECT_TRUE(QueryIds("publish", Timestamp{1797972420, 6}).empty());
    EXPECT_EQ(QueryIds("publish", longText), (std::vector<std::string>{"long"}));
    EXPECT_TRUE(QueryIds("publish", longText + "y").empty());
    EXPECT_EQ(QueryIds("publish", ValueList{Value(true)}), (std::vector<std::string>{"list"}));
    EXPECT_EQ(QueryIds("publish", DocumentMap{{"a", 1}}), (std::vector<std::string>{"map"}));
    EXPECT_TRUE(QueryIds("missing", true).empty());

    // The filter follows every write.
    ASSERT_TRUE(store().Update("stories/bool1", {{"publish", false}}).Ok());
    Put("stories/int", {{"publish", true}});
    Put("stories/bool2", {{"name", "no publish field any more"}});
    EXPECT_EQ(QueryIds("publish", true), (std::vector<std::string>{"int"}));
    EXPECT_EQ(QueryIds("publish", false), (std::vector<std::string>{"bool1", "false"}));
}

// Gone from reads, lists and queries; its identifier is free for a new document, which comes
// last in the collection's order.
TEST_P(DocumentStoreContract, DeleteRemovesTheDocumentAndItsIndexKeys) {
    Put("stories/a", {{"publish", true}});
    Put("stories/b", {{"publish", true}});
    Put("home/b", {{"publish", true}});
    ASSERT_TRUE(store().Delete("/stories/a").Ok());
    EXPECT_FALSE(store().Get("stories/a").value.exists);
    EXPECT_EQ(QueryIds("publish", true), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(store().Get("home/b").value.exists) << "only that collection's document";
    const auto again = store().Delete("stories/a");
    EXPECT_EQ(again.error.code, StoreErrorCode::NotFound);
    EXPECT_FALSE(again.ExceptionText().empty());
    EXPECT_EQ(store().Update("stories/a", {{"x", 1}}).error.code, StoreErrorCode::NotFound);
    Put("stories/a", {{"publish", true}});
    std::vector<std::string> ids;
    for (const auto& doc : store().List("stories").value) ids.push_back(doc.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(QueryIds("publish", true), (std::vector<std::string>{"b", "a"}));
}

TEST_P(DocumentStoreContract, PathsAreCheckedFirst) {
    Put("settings/app_settings", {{"secret", true}});
    const char* badDocuments[] = {
        "",           "stories",      "stories/", "stories/..", "stories/../settings/app_settings",
        "stories//s", "stories/a\nb", "stories/."};
    for (const char* path : badDocuments) {
        for (const auto& result :
             {store().Get(path).error, store().Set(path, {{"x", 1}}).error,
              store().Update(path, {{"x", 1}}).error, store().Delete(path).error}) {
            EXPECT_EQ(result.code, StoreErrorCode::InvalidPath) << DocumentPath::Printable(path);
            EXPECT_FALSE(result.message.empty());
        }
    }
    for (const char* path : {"", "stories/s1", "..", "a//b", "/"}) {
        EXPECT_EQ(store().List(path).error.code, StoreErrorCode::InvalidPath) << path;
        EXPECT_EQ(store().Query(path, "publish", true).error.code, StoreErrorCode::InvalidPath)
            << path;
    }
    EXPECT_EQ(store().Get("settings/app_settings").value.fields.Count(), 1u);
    EXPECT_TRUE(store().List("stories").value.empty()) << "nothing was written";
}

TEST_P(DocumentStoreContract, RefusesValuesItCannotHold) {
    Put("stories/s1", {{"views", 1}});
    auto nan = store().Set("stories/s1", {{"views", std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_EQ(nan.error.code, StoreErrorCode::InvalidValue);
    auto far = store().Update("stories/s1", {{"t", Timestamp{400000000000, 0}}});
    EXPECT_EQ(far.error.code, StoreErrorCode::InvalidValue);
    auto bad = store().Set("stories/s2", {{"name", std::string("\xff\xfe")}});
    EXPECT_EQ(bad.error.code, StoreErrorCode::InvalidValue);
    EXPECT_TRUE(Fetch("stories/s1").fields.SameContent(DocumentMap{{"views", 1}}));
    EXPECT_FALSE(Fetch("stories/s2").exists);
}

TEST_P(DocumentStoreContract, ManyThreadsAtOnce) {
    constexpr int Threads = 8, Each = 20;
    std::mutex mutex;
    std::vector<std::string> failures;
    const auto check = [&](const std::string& what, const StoreError& error, bool ok) {
        if (ok) return;
        std::lock_guard lock(mutex);
        failures.push_back(what + ": " + error.message);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < Each; ++i) {
                const std::string path = "stories/t" + std::to_string(t) + "_" + std::to_string(i);
                auto set = store().Set(path, {{"publish", true}, {"n", i}});
                check("set " + path, set.error, set.Ok());
                auto update = store().Update(path, {{"n", i + 1}});
                check("update " + path, update.error, update.Ok());
                auto got = store().Get(path);
                check("get " + path, got.error,
                      got.Ok() && got.value.fields.ContainsKey("n") &&
                          got.value.fields.At("n").Equals(Value(i + 1)));
                auto query = store().Query("stories", "publish", true);
                check("query", query.error, query.Ok());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
    EXPECT_EQ(store().List("stories").value.size(), static_cast<size_t>(Threads * Each));
}

INSTANTIATE_TEST_SUITE_P(Adapters, DocumentStoreContract, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kavlo
