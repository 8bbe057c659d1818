#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "server/PgConnection.h"

namespace kavlo {

// Open connections shared by the request threads. A lease hands one out (opening a new one
// when none is idle) and takes it back when it ends, unless it broke.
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

    PgPool(PgSettings settings, size_t maxIdle)
        : settings_(std::move(settings)), maxIdle_(maxIdle) {}

    // Throws PgError when no connection can be opened.
    Lease Take();
    const PgSettings& settings() const { return settings_; }

  private:
    void Return(std::unique_ptr<PgConnection> connection);

    const PgSettings settings_;
    const size_t maxIdle_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
};

}  // namespace kavlo
