#include "server/PgTransaction.h"

namespace kavlo {

PgTransaction::PgTransaction(PgConnection& connection) : connection_(connection) {
    connection_.Exec("BEGIN");
}

PgTransaction::~PgTransaction() {
    if (!open_ || !connection_.Alive()) return;
    try {
        connection_.Exec("ROLLBACK");
    } catch (const PgError&) {
        // The connection is left in its transaction; the pool sees that and closes it.
    }
}

void PgTransaction::Commit() {
    open_ = false;
    connection_.Exec("COMMIT");
}

}  // namespace kavlo
