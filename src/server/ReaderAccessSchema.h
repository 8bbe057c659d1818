#pragma once

#include <string>

namespace kavlo {

class PgConnection;

// Readers' rows as the database itself guards them (installed by `kavlo-server migrate`, as
// the owner, inside its transaction). The service's role holds no right to read secret hashes
// and sees or changes a reader's rows only after the database checked one of that reader's
// credentials on the same connection:
//  - kavlo_reader_unlock(kind, login, secret) checks a device secret ('device', login = the
//    reader's id) or a catalogue credential ('opds', login = its login), and returns the reader
//    whose rows this connection may now reach (none, and nothing reachable, when it does not
//    match). 'kosync' names a KOReader account, whose PBKDF2 key the service checks itself:
//    the database cannot, so for a reader who linked one, the account's name is enough.
//  - kavlo_reader_create(id, secret_hash) makes a reader; kavlo_pairing_redeem(code,
//    secret_hash) takes a code once and adds a device secret, returning the reader;
//    kavlo_reader_secret_known(hash) says whether a hash is some reader's device secret.
// Row security on kavlo_readers, kavlo_pairing_codes, kavlo_opds_credentials and
// kavlo_opds_progress lets the role reach only the rows of the reader last unlocked. The grant
// lives in a temporary table the owner's functions make, so it ends with the session and the
// service can neither write nor read it.
class ReaderAccessSchema {
  public:
    static void Install(PgConnection& db, const std::string& serviceRole);
};

}  // namespace kavlo
