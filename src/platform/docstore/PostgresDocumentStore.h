#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

struct PostgresStoreOptions {
    // A libpq connection string: "postgresql://user@host:port/db?..." or "host=... dbname=...".
    // libpq's environment (PGHOST, PGPASSWORD, ...) and ~/.pgpass fill in what it leaves out.
    std::string connection{};
    // The password, when it is kept out of the connection string (configuration or environment).
    std::string password{};
    // How long connecting may take (libpq's connect_timeout; at least 2 seconds).
    std::chrono::seconds connectTimeout{5};
    // How long one request may take, on the server (statement_timeout) and on the client (the
    // connection is dropped when the server does not answer in time).
    std::chrono::milliseconds requestTimeout{15000};
};

// The server document store: PostgreSQL 15 over libpq.
//
// Documents are rows (collection, identifier, typed JSON body as text) numbered in order of
// first creation; the index keys of their top-level fields sit in a second table with an index
// (the filter keys in columns of their own: reading them needs no JSON work on the server).
// One connection, kept open and shared under a lock; statements are prepared once per
// connection. A lost connection is opened again at the next request (a request that finds its
// connection dead runs once more on a new one). No password appears in any error text or in
// Describe().
class PostgresDocumentStore final : public DocumentStore {
  public:
    explicit PostgresDocumentStore(PostgresStoreOptions options);
    ~PostgresDocumentStore() override;

    // The statements that make the store's tables when missing, as the first connection runs
    // them under advisory lock SchemaLock (for a migration that runs them itself).
    static std::vector<std::string> SchemaSql();
    static constexpr int64_t SchemaLock = 7450391;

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
    std::string WriteProblem() override;
    // An advisory lock of the server (hashed from `name`) on a connection of its own.
    StoreResult<Nothing> HoldSharedLock(const std::string& name,
                                        const std::function<void()>& waiting,
                                        std::unique_ptr<SharedLock>& held) override;
    bool CheckAvailable(std::string& why) override;
    std::string Describe() const override;

    // `text` with every password this store knows of, and any password=... or user:password@
    // part of a connection string, replaced by "***"; on one line.
    std::string Scrub(const std::string& text) const;

    class Session;

  private:
    template <typename T, typename Work>
    StoreResult<T> Run(Work&& work);

    PostgresStoreOptions options_;
    std::vector<std::string> secrets_;
    std::string description_;
    std::mutex mutex_;
    std::unique_ptr<Session> session_;
};

}  // namespace kavlo
