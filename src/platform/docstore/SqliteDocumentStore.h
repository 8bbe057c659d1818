#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

struct SqliteStoreOptions {
    // The catalogue file; created when absent. Its folder must exist: a missing folder makes
    // every request fail with the store's "unable to open database file".
    std::filesystem::path file{};
    // How long a request waits for another writer's lock before it fails with Timeout.
    std::chrono::milliseconds busyTimeout{5000};
    // How long one request may run before it is interrupted and fails with Timeout.
    std::chrono::milliseconds requestTimeout{15000};
    // true: every committed write is on the disk (synchronous=FULL). false: a power cut may
    // lose the last writes, never the file's consistency (synchronous=NORMAL; bulk loads).
    bool durable = true;
};

// The embedded document store: one SQLite file in WAL mode.
//
// Documents are rows (collection, identifier, typed JSON body) numbered in order of first
// creation; the index keys of their top-level fields sit in a second table with an index, so an
// equality query reads only the matching rows, in the store's order. Thread-safe: each request
// borrows a connection of its own from a pool (WAL lets readers run beside a writer), and every
// statement is prepared once per connection with its inputs bound as parameters.
class SqliteDocumentStore final : public DocumentStore {
  public:
    explicit SqliteDocumentStore(SqliteStoreOptions options);
    ~SqliteDocumentStore() override;

    StoreResult<DocumentSnapshot> Get(const std::string& path) override;
    StoreResult<std::vector<DocumentSnapshot>> List(const std::string& collectionPath) override;
    // The rows' text as stored.
    StoreResult<Nothing> ListStored(const std::string& collectionPath,
                                    const StoredText& each) override;
    StoreResult<std::vector<DocumentSnapshot>> Query(const std::string& collectionPath,
                                                     const std::string& field,
                                                     const Value& equals) override;
    StoreResult<Nothing> Set(const std::string& path, const DocumentMap& fields) override;
    StoreResult<Nothing> Update(const std::string& path, const DocumentMap& fields) override;
    StoreResult<Nothing> Delete(const std::string& path) override;
    // FTS5 over the published stories, kept in the transaction of each write to "stories";
    // a catalogue file made before the search had it is indexed when first opened.
    StoreResult<StorySearchPage> SearchStories(const std::string& query, int limit,
                                               int offset) override;
    bool CheckAvailable(std::string& why) override;
    std::string Describe() const override;

    class Connection;

  private:
    // A connection of the pool, or nullptr with `error` set when the file cannot be opened.
    std::unique_ptr<Connection> Acquire(StoreError& error);
    void Release(std::unique_ptr<Connection> connection);

    template <typename T, typename Work>
    StoreResult<T> Run(Work&& work);

    SqliteStoreOptions options_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace kavlo
