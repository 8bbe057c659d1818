/*
 * Checks how FirestoreManager reads, caches, filters and writes documents, with a real SQLite
 * store underneath. Gateway builds the scene and puts CountingStore between the manager and
 * SQLite, so that a test can count reads or make the store fail, while Put and the checks on
 * stored data go straight to SQLite and disturb neither. The manager answers through callbacks,
 * and an answer that needs the store arrives while the driver runs; the helpers therefore run the
 * driver until idle before they return what the callback captured.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/classes/ReaderProfile.h"
#include "app/managers/AppManager.h"
#include "app/managers/FirestoreManager.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "support/AppPlatform.h"

namespace kavlo {
namespace {

// Forwards to a real store, counting reads and failing them on request.
class CountingStore : public DocumentStore {
  public:
    explicit CountingStore(DocumentStore& inner) : inner_(inner) {}
    std::atomic<int> gets{0};
    // Get, List, Query and Set honour this; Update, CheckAvailable and Describe forward
    // regardless.
    std::atomic<bool> fail{false};

    StoreResult<DocumentSnapshot> Get(const std::string& path) override {
        // Counted ahead of the failure check, so a request that fails still shows up as a request.
        // List and Query leave the counter alone.
        ++gets;
        if (fail) return Failed<DocumentSnapshot>();
        return inner_.Get(path);
    }
    StoreResult<std::vector<DocumentSnapshot>> List(const std::string& path) override {
        if (fail) return Failed<std::vector<DocumentSnapshot>>();
        return inner_.List(path);
    }
    StoreResult<std::vector<DocumentSnapshot>> Query(const std::string& path,
                                                     const std::string& field,
                                                     const Value& equals) override {
        if (fail) return Failed<std::vector<DocumentSnapshot>>();
        return inner_.Query(path, field, equals);
    }
    StoreResult<Nothing> Set(const std::string& path, const DocumentMap& fields) override {
        if (fail) return Failed<Nothing>();
        return inner_.Set(path, fields);
    }
    StoreResult<Nothing> Update(const std::string& path, const DocumentMap& fields) override {
        return inner_.Update(path, fields);
    }
    bool CheckAvailable(std::string& why) override { return inner_.CheckAvailable(why); }
    std::string Describe() const override { return inner_.Describe(); }

  private:
    template <typename T>
    static StoreResult<T> Failed() {
        StoreResult<T> r;
        r.status = TaskStatus::Faulted;
        r.error = {StoreErrorCode::Unavailable, "the store is down for the test"};
        return r;
    }
    DocumentStore& inner_;
};

// Member order matters: sqlite takes its folder from p and store holds a reference to sqlite, so
// they are built in this order and torn down in reverse. gateway is a plain pointer to a component
// held by the scene.
struct Gateway {
    test::AppPlatform p;
    SqliteDocumentStore sqlite{SqliteStoreOptions{p.dir / "catalogue.sqlite"}};
    CountingStore store{sqlite};
    FirestoreManager* gateway = nullptr;

    Gateway() {
        p.services.documents = &store;
        auto& holder = p.scene->CreateObject("FirestoreManager");
        gateway = &holder.AddComponent<FirestoreManager>();
        p.scene->Load();
    }
    void Put(const std::string& path, DocumentMap fields) {
        ASSERT_TRUE(sqlite.Set(path, fields).Ok());
    }
    DocumentMap Get(const std::string& path) {
        DocumentMap got;
        bool called = false;
        // The callback writes to locals by reference, so it has to run before this function
        // returns. It is expected even for a missing document or a failed read, which both arrive
        // as an empty map.
        gateway->GetDocument(path, [&](DocumentMap m) {
            got = m;
            called = true;
        });
        EXPECT_TRUE(p.driver->RunUntilIdle());
        EXPECT_TRUE(called);
        return got;
    }
    std::vector<DocumentMap> All(bool stories) {
        std::vector<DocumentMap> got;
        auto done = [&](std::vector<DocumentMap> list) { got = std::move(list); };
        if (stories)
            gateway->GetAllStories("stories", done);
        else
            gateway->GetDocuments("home", done);
        EXPECT_TRUE(p.driver->RunUntilIdle());
        return got;
    }
};

TEST(FirestoreManager, ACachedPathCallsBackBeforeReturningAndMakesNoRequest) {
    Gateway g;
    g.Put("stories/s1", DocumentMap{{"name", Value("One")}});
    bool synchronous = false;
    g.gateway->GetDocument("/stories/s1", [&](DocumentMap) { synchronous = true; });
    EXPECT_FALSE(synchronous) << "an uncached path calls back later";
    ASSERT_TRUE(g.p.driver->RunUntilIdle());
    EXPECT_TRUE(synchronous);
    DocumentMap first = g.Get("/stories/s1");
    EXPECT_EQ(g.store.gets, 1);

    DocumentMap second;
    g.gateway->GetDocument("/stories/s1", [&](DocumentMap m) { second = m; });
    EXPECT_TRUE(second == first) << "the very map that was cached, before the call returns";
    EXPECT_EQ(second.At("id").AsText(), "s1");
    EXPECT_EQ(g.store.gets, 1);

    // Cache entries go by the path as written: both spellings reach the same document, yet the
    // read count goes from 1 to 2 and two entries remain.
    g.Get("stories/s1");
    EXPECT_EQ(g.store.gets, 2) << "without the leading slash it is another entry";
    EXPECT_EQ(g.gateway->CachedCount(), 2u);
}

TEST(FirestoreManager, MissingDocumentsAreAskedForEveryTimeAndNeverLogged) {
    Gateway g;
    LogRecorder log;
    // An absent document is a normal answer and leaves no cache entry, so three requests make
    // three reads, and a document created in between would be found by the next one.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(g.Get("stories/none").Empty());
    EXPECT_EQ(g.store.gets, 3);
    EXPECT_EQ(log.Lines().size(), 0u);
    EXPECT_EQ(g.gateway->CachedCount(), 0u);
}

TEST(FirestoreManager, FailuresAreLoggedOnceEachAndNotCached) {
    Gateway g;
    g.Put("settings/app_settings", DocumentMap{{"rating_button", Value(true)}});
    LogRecorder log;
    g.store.fail = true;
    EXPECT_TRUE(g.Get("settings/app_settings").Empty());
    EXPECT_TRUE(g.All(false).empty());
    EXPECT_TRUE(g.All(true).empty());
    EXPECT_EQ(log.Texts(LogLevel::Error),
              std::vector<std::string>(3, "the store is down for the test"));
    g.store.fail = false;
    EXPECT_TRUE(g.Get("settings/app_settings").At("rating_button").AsBoolean())
        << "the next request asks the store again";
}

TEST(FirestoreManager, CollectionsComeInTheStoresOrderWithTheirIdentifiers) {
    Gateway g;
    EXPECT_TRUE(g.All(false).empty());
    // b goes in first and has the higher index, so getting b before a shows that the list is
    // sorted neither by name nor by index.
    g.Put("home/b", DocumentMap{{"index", Value(int64_t{2})}});
    g.Put("home/a", DocumentMap{{"index", Value(int64_t{1})}, {"id", Value("stale")}});
    const auto list = g.All(false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].At("id").AsText(), "b");
    EXPECT_EQ(list[1].At("id").AsText(), "a") << "the identifier replaces a stored \"id\"";
    EXPECT_EQ(list[1].At("index").AsInteger(), 1);
}

TEST(FirestoreManager, AllStoriesArePublishedOnesNewestFirstStableForEqualTimes) {
    Gateway g;
    auto story = [](Value publish, std::optional<Timestamp> time) {
        DocumentMap m{{"publish", publish}};
        if (time) m.Set("updateTime", Value(*time));
        return m;
    };
    // Expected order, traced: {200, 6} beats {200, 5} on the second part, the two equal times keep
    // their stored order, {100, 0} follows, and the story without a time goes last.
    g.Put("stories/old", story(Value(true), Timestamp{100, 0}));
    g.Put("stories/tie1", story(Value(true), Timestamp{200, 5}));
    g.Put("stories/undated", story(Value(true), std::nullopt));
    g.Put("stories/tie2", story(Value(true), Timestamp{200, 5}));
    g.Put("stories/new", story(Value(true), Timestamp{200, 6}));
    // These two carry the latest time and would lead the list if they got through; publish has to
    // be the boolean true, so false, the text "true" and a missing field are dropped.
    g.Put("stories/hidden", story(Value(false), Timestamp{900, 0}));
    g.Put("stories/text", story(Value("true"), Timestamp{900, 0}));
    g.Put("stories/absent", DocumentMap{{"name", Value("x")}});
    std::vector<std::string> ids;
    for (const auto& m : g.All(true)) ids.push_back(m.At("id").AsText());
    EXPECT_EQ(ids, (std::vector<std::string>{"new", "tie1", "tie2", "old", "undated"}));
}

TEST(FirestoreManager, TheProfileIsWrittenAsTheReadersDocument) {
    Gateway g;
    ReaderProfile::Of(g.p.scene->context()).Change([](User& user) {
        user = User();
        user.wishlish = {"s1", "s2"};
    });
    g.gateway->AddUpdateUserData("reader-7");
    ASSERT_TRUE(g.p.driver->RunUntilIdle());
    // Read from SQLite directly, so the check sees what was written rather than a map cached by
    // the manager.
    auto stored = g.sqlite.Get("users/reader-7");
    ASSERT_TRUE(stored.Ok());
    ASSERT_TRUE(stored.value.exists);
    EXPECT_EQ(stored.value.fields.At("wishlish").AsList().size(), 2u);
    EXPECT_TRUE(stored.value.fields.At("lastOpen").IsTimestamp());

    LogRecorder log;
    g.store.fail = true;
    g.gateway->AddUpdateUserData("reader-7");
    ASSERT_TRUE(g.p.driver->RunUntilIdle());
    EXPECT_EQ(log.Count(LogLevel::Error), 1u);
}

}  // namespace
}  // namespace kavlo
