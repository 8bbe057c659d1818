/*
 * Installs the database side of reader access: functions that run with their owner's rights, and
 * row policies that call one of them. kavlo_reader_unlock checks a credential and notes the reader
 * in a temporary table; the policies then ask kavlo_reader_granted, which looks there, whether a
 * row belongs to that reader. Install creates the functions first because the policies refer to
 * them. It can be run again, since functions are replaced and policies dropped before they are
 * made.
 */
#include "server/ReaderAccessSchema.h"

#include "server/PgConnection.h"

namespace kavlo {
namespace {

// $S is replaced by the schema of the tables: the functions run as the owner with a fixed
// search path, so that no one else's objects can stand in for the tables.
constexpr const char* Functions[] = {
    R"sql(
CREATE OR REPLACE FUNCTION kavlo_reader_granted(reader text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = $S, pg_temp AS $$
DECLARE
    grants regclass := to_regclass('pg_temp.kavlo_reader_grant');
BEGIN
    IF grants IS NULL
       OR pg_get_userbyid((SELECT relowner FROM pg_class WHERE oid = grants)) <> current_user THEN
        RETURN false;
    END IF;
    RETURN EXISTS (SELECT 1 FROM pg_temp.kavlo_reader_grant WHERE reader_id = reader);
END $$)sql",
    R"sql(
CREATE OR REPLACE FUNCTION kavlo_reader_unlock(given_kind text, given_login text,
                                               given_secret text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = $S, pg_temp AS $$
DECLARE
    grants regclass := to_regclass('pg_temp.kavlo_reader_grant');
    hash text := encode(sha256(convert_to(COALESCE(given_secret, ''), 'UTF8')), 'hex');
    reader text;
BEGIN
    IF grants IS NULL THEN
        CREATE TEMPORARY TABLE kavlo_reader_grant (reader_id text NOT NULL);
    ELSIF pg_get_userbyid((SELECT relowner FROM pg_class WHERE oid = grants)) <> current_user THEN
        RAISE EXCEPTION 'pg_temp.kavlo_reader_grant was not made by %', current_user;
    ELSE
        DELETE FROM pg_temp.kavlo_reader_grant;
    END IF;
    IF given_kind = 'device' AND given_secret <> '' THEN
        SELECT s.reader_id INTO reader FROM kavlo_reader_secrets AS s
         WHERE s.reader_id = given_login AND s.secret_hash = hash;
    ELSIF given_kind = 'opds' AND given_secret <> '' THEN
        SELECT c.reader_id INTO reader FROM kavlo_opds_credentials AS c
         WHERE c.login = given_login AND c.secret_hash = hash;
    ELSIF given_kind = 'kosync' THEN
        SELECT u.reader_id INTO reader FROM kavlo_kosync_users AS u WHERE u.name = given_login;
    END IF;
    IF reader IS NOT NULL THEN
        INSERT INTO pg_temp.kavlo_reader_grant VALUES (reader);
    END IF;
    RETURN reader;
END $$)sql",
    R"sql(
CREATE OR REPLACE FUNCTION kavlo_reader_create(given_id text, given_hash text) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = $S, pg_temp AS $$
    INSERT INTO kavlo_readers (id) VALUES (given_id);
    INSERT INTO kavlo_reader_secrets (reader_id, secret_hash) VALUES (given_id, given_hash);
$$)sql",
    R"sql(
CREATE OR REPLACE FUNCTION kavlo_pairing_redeem(given_code text, given_hash text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = $S, pg_temp AS $$
DECLARE
    reader text;
    fresh boolean;
BEGIN
    DELETE FROM kavlo_pairing_codes WHERE code = given_code
    RETURNING reader_id, expires > now() INTO reader, fresh;
    IF reader IS NULL OR NOT fresh THEN
        RETURN NULL;
    END IF;
    INSERT INTO kavlo_reader_secrets (reader_id, secret_hash) VALUES (reader, given_hash);
    RETURN reader;
END $$)sql",
    R"sql(
CREATE OR REPLACE FUNCTION kavlo_reader_secret_known(given_hash text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = $S, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM kavlo_reader_secrets WHERE secret_hash = given_hash);
$$)sql"};

// REVOKE and GRANT name a function by its argument types, so this list has to match Functions
// entry for entry. A function missing here would keep PostgreSQL's default, which lets PUBLIC
// execute it.
constexpr const char* FunctionSignatures[] = {
    "kavlo_reader_granted(text)", "kavlo_reader_unlock(text, text, text)",
    "kavlo_reader_create(text, text)", "kavlo_pairing_redeem(text, text)",
    "kavlo_reader_secret_known(text)"};

// A table under row security, the column holding the reader's id that is passed to
// kavlo_reader_granted, and the rights the service's role gets. The texts are joined into SQL
// unquoted, so they must stay constants.
struct Guarded {
    const char* table;
    const char* readerColumn;
    const char* rights;
};
// kavlo_readers has no INSERT here because new readers are made through kavlo_reader_create, which
// runs as its owner.
constexpr Guarded Tables[] = {
    {"kavlo_readers", "id", "SELECT, UPDATE"},
    {"kavlo_pairing_codes", "reader_id", "SELECT, INSERT, DELETE"},
    {"kavlo_opds_credentials", "reader_id", "SELECT, INSERT, DELETE"},
    {"kavlo_opds_progress", "reader_id", "SELECT, INSERT, UPDATE"},
};

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    // The search resumes after the inserted text, so a replacement that itself contains `what` is
    // not replaced again and the loop ends.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.replace(at, what.size(), with), at += with.size();
    return text;
}

}  // namespace

// Run this as the owner of the tables: the functions act with the rights of the role that creates
// them. A failing statement throws PgError and leaves the earlier ones done unless the caller's
// transaction undoes them.
void ReaderAccessSchema::Install(PgConnection& db, const std::string& serviceRole) {
    // GRANT and CREATE POLICY accept no parameters, so names are quoted as identifiers and joined
    // into the text.
    const std::string role = db.Identifier(serviceRole);
    auto schema = db.Exec("SELECT current_schema()");
    const std::string where = db.Identifier(std::string(schema.Text(0, 0)));
    for (const char* sql : Functions) db.Exec(ReplaceAll(sql, "$S", where));
    for (const char* function : FunctionSignatures) {
        db.Exec(std::string("REVOKE ALL ON FUNCTION ") + function + " FROM PUBLIC");
        db.Exec(std::string("GRANT EXECUTE ON FUNCTION ") + function + " TO " + role);
    }
    // The role loses direct access to the secret hashes; the functions still reach them as the
    // owner.
    db.Exec("REVOKE ALL ON kavlo_reader_secrets FROM " + role);
    for (const Guarded& t : Tables) {
        const std::string table = t.table;
        const std::string policy = db.Identifier(table + "_own_" + serviceRole);
        // Revoking first means that a right taken out of Tables also disappears from the database
        // at the next install.
        db.Exec("REVOKE ALL ON " + table + " FROM " + role);
        db.Exec("GRANT " + std::string(t.rights) + " ON " + table + " TO " + role);
        // Row security that is enabled but not forced does not bind the table's owner. That lets
        // kavlo_pairing_redeem find a code before any reader is unlocked.
        db.Exec("ALTER TABLE " + table + " ENABLE ROW LEVEL SECURITY");
        // CREATE POLICY cannot replace an existing policy, so a second install would fail without
        // this.
        db.Exec("DROP POLICY IF EXISTS " + policy + " ON " + table);
        std::string own = std::string("kavlo_reader_granted(") + t.readerColumn + ")";
        // Expired pairing codes of any reader may be swept away.
        const std::string reach =
            table == "kavlo_pairing_codes" ? "(" + own + " OR expires < now())" : own;
        // USING decides which existing rows the role reaches, WITH CHECK which rows it may write.
        // The check leaves out the exception for expired codes, so a code can be inserted only for
        // the unlocked reader.
        db.Exec("CREATE POLICY " + policy + " ON " + table + " TO " + role + " USING (" + reach +
                ") WITH CHECK (" + own + ")");
    }
}

}  // namespace kavlo
