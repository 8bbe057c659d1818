#pragma once

#include "server/PgConnection.h"

namespace kavlo {

// One transaction on a connection: BEGIN when made, COMMIT only through Commit(), ROLLBACK on
// every other way out (an early return, a thrown error, a failed statement). A connection left
// by a failed rollback is no longer idle, and the pool closes it rather than lend it again.
//     PgTransaction tx(*db); db->Exec(...); db->Exec(...); tx.Commit();
class PgTransaction {
  public:
    // Throws PgError when BEGIN fails.
    explicit PgTransaction(PgConnection& connection);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;

    // Throws PgError when COMMIT fails; the transaction is over either way.
    void Commit();

  private:
    PgConnection& connection_;
    bool open_ = true;
};

}  // namespace kavlo
