#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/docstore/DocumentStoreClient.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

// Forwards to a real store; Get waits at a gate until the test opens it.
class GatedStore final : public DocumentStore {
  public:
    explicit GatedStore(DocumentStore& inner) : inner_(inner) {}
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void WaitUntilEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ > 0; });
    }
    StoreResult<DocumentSnapshot> Get(const std::string& path) override {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        lock.unlock();
        return inner_.Get(path);
    }
    StoreResult<std::vector<DocumentSnapshot>> List(const std::string& c) override {
        return inner_.List(c);
    }
    StoreResult<std::vector<DocumentSnapshot>> Query(const std::string& c, const std::string& f,
                                                     const Value& v) override {
        return inner_.Query(c, f, v);
    }
    StoreResult<Nothing> Set(const std::string& p, const DocumentMap& f) override {
        return inner_.Set(p, f);
    }
    StoreResult<Nothing> Update(const std::string& p, const DocumentMap& f) override {
        return inner_.Update(p, f);
    }
    bool CheckAvailable(std::string& why) override { return inner_.CheckAvailable(why); }
    std::string Describe() const override { return inner_.Describe(); }

  private:
    DocumentStore& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int entered_ = 0;
};

TEST(DocumentStoreClient, CompletesOnTheMainThreadAfterTheCallReturns) {
    test::TempDir dir;
    SqliteDocumentStore sqlite({.file = dir / "c.sqlite"});
    TaskSystem tasks(4);
    DocumentStoreClient client(sqlite, tasks);
    const auto mainThread = std::this_thread::get_id();

    DocumentMap doc{{"name", "One"}, {"episodes", ValueList{Value(DocumentMap{{"index", 1}})}}};
    bool returned = false;
    std::vector<std::string> events;
    client.Set("stories/s1", doc, [&](StoreResult<Nothing> set) {
        EXPECT_TRUE(returned);
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        EXPECT_TRUE(set.Ok()) << set.ExceptionText();
        events.push_back("set");
        client.Get("stories/s1", [&](StoreResult<DocumentSnapshot> got) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            ASSERT_TRUE(got.Ok());
            EXPECT_EQ(got.value.fields.At("name").AsText(), "One");
            EXPECT_FALSE(got.value.fields.ContainsKey("views")) << "the map as it was passed";
            events.push_back("get");
        });
    });
    doc.Set("views", 1);  // changed after the call: the client took a copy
    returned = true;
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(tasks.RunUntilIdle());
    EXPECT_EQ(events, (std::vector<std::string>{"set", "get"}));
}

TEST(DocumentStoreClient, FaultedRequestsCarryTheStoresText) {
    test::TempDir dir;
    SqliteDocumentStore unreachable({.file = dir / "missing" / "c.sqlite"});
    TaskSystem tasks(2);
    DocumentStoreClient client(unreachable, tasks);
    std::vector<StoreResult<std::vector<DocumentSnapshot>>> results;
    client.List("stories", [&](auto r) { results.push_back(std::move(r)); });
    client.Query("stories", "publish", true, [&](auto r) { results.push_back(std::move(r)); });
    client.List("stories/..", [&](auto r) { results.push_back(std::move(r)); });
    ASSERT_TRUE(tasks.RunUntilIdle());
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) EXPECT_EQ(r.status, TaskStatus::Faulted);
    int unavailable = 0, invalid = 0;
    for (const auto& r : results) {
        if (r.error.code == StoreErrorCode::Unavailable) {
            ++unavailable;
            EXPECT_NE(r.ExceptionText().find("unable to open database file"), std::string::npos);
        }
        if (r.error.code == StoreErrorCode::InvalidPath) ++invalid;
    }
    EXPECT_EQ(unavailable, 2);
    EXPECT_EQ(invalid, 1);
}

TEST(DocumentStoreClient, PendingRequestsAreCancelledAndStillCallBackOnce) {
    test::TempDir dir;
    SqliteDocumentStore sqlite({.file = dir / "c.sqlite"});
    ASSERT_TRUE(sqlite.Set("stories/s1", {{"a", 1}}).Ok());
    GatedStore gated(sqlite);
    TaskSystem tasks(1);  // one worker: the second request waits behind the first
    std::vector<TaskStatus> statuses;
    {
        DocumentStoreClient client(gated, tasks);
        client.Get("stories/s1", [&](auto r) { statuses.push_back(r.status); });
        gated.WaitUntilEntered();
        client.Get("stories/s1", [&](auto r) {
            statuses.push_back(r.status);
            EXPECT_EQ(r.ExceptionText(), "The request was cancelled");
        });
        client.CancelPending();
        client.Get("stories/s1", [&](auto r) { statuses.push_back(r.status); });  // after: runs

        // The destructor cancels what has not started and waits for what runs.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gated.Open();
        });
        client.Set("stories/s2", {}, [&](auto r) { statuses.push_back(r.status); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        opener.join();
        tasks.RunUntilIdle();
    }
    EXPECT_EQ(statuses, (std::vector<TaskStatus>{TaskStatus::Completed, TaskStatus::Cancelled,
                                                 TaskStatus::Completed, TaskStatus::Completed}));

    statuses.clear();
    GatedStore closedGate(sqlite);
    {
        DocumentStoreClient client(closedGate, tasks);
        client.Get("stories/s1", [&](auto r) { statuses.push_back(r.status); });
        closedGate.WaitUntilEntered();
        client.Get("stories/s1", [&](auto r) { statuses.push_back(r.status); });
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            closedGate.Open();
        });
        opener.detach();
    }  // waits for the running request; the queued one is cancelled
    ASSERT_TRUE(tasks.RunUntilIdle());
    EXPECT_EQ(statuses, (std::vector<TaskStatus>{TaskStatus::Completed, TaskStatus::Cancelled}));
}

}  // namespace
}  // namespace kavlo
