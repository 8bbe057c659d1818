#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "server/PgConnection.h"

namespace kavlo {

// Every connection of the pool is taken: the request may be tried again shortly.
class PgPoolExhausted : public PgError {
  public:
    PgPoolExhausted() : PgError("", "Every database connection is in use") {}
};

// Open connections shared by the request threads, at most `maxOpen` at once. A lease hands one
// out and takes it back when it ends. A connection is lent only when it is open, outside any
// transaction and quiet (nothing the server sent unasked, as it does when it ends a
// connection); one that fails those checks, when taken or returned, is closed and replaced by
// a new one, so a database restart fails no request once the database is back.
class PgPool {
  public:
    class Lease {
      public:
        Lease(PgPool& pool, std::unique_ptr<PgConnection> connection)
            : pool_(pool), connection_(std::move(connection)) {}
        ~Lease() { pool_.Return(std::move(connection_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PgConnection* operator->() { return connection_.get(); }
        PgConnection& operator*() { return *connection_; }

      private:
        PgPool& pool_;
        std::unique_ptr<PgConnection> connection_;
    };

    PgPool(PgSettings settings, size_t maxOpen,
           std::chrono::milliseconds wait = std::chrono::milliseconds(1000))
        : settings_(std::move(settings)), maxOpen_(std::max<size_t>(maxOpen, 1)), wait_(wait) {}

    // Waits up to `wait` for a connection when all `maxOpen` are lent; throws PgPoolExhausted
    // then, and PgError when no connection can be opened.
    Lease Take();
    const PgSettings& settings() const { return settings_; }
    size_t Open() const;

  private:
    void Return(std::unique_ptr<PgConnection> connection);

    const PgSettings settings_;
    const size_t maxOpen_;
    const std::chrono::milliseconds wait_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    size_t open_ = 0;  // idle and lent
};

}  // namespace kavlo
