#include "server/SchemaMigration.h"

#include <stdexcept>

#include "platform/analytics/PostgresEventLog.h"
#include "platform/docstore/PostgresDocumentStore.h"
#include "server/PgTransaction.h"
#include "server/ReaderAccessSchema.h"
#include "server/search/CatalogueSearch.h"

namespace kavlo {
namespace {

// A delete has no NEW row and an insert no OLD one, so COALESCE takes the collection from
// whichever exists. PostgreSQL delivers notifications at commit, when listeners can already read
// the change. The result of an AFTER trigger is ignored, hence RETURN NULL.
constexpr const char* Trigger[] = {
    R"sql(
CREATE OR REPLACE FUNCTION kavlo_catalogue_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF COALESCE(NEW.collection, OLD.collection) <> 'links' THEN
        PERFORM pg_notify('kavlo_catalogue', COALESCE(NEW.collection, OLD.collection));
    END IF;
    RETURN NULL;
END $$)sql",
    "DROP TRIGGER IF EXISTS kavlo_catalogue_changed ON kavlo_documents",
    "CREATE TRIGGER kavlo_catalogue_changed AFTER INSERT OR UPDATE OR DELETE ON kavlo_documents"
    " FOR EACH ROW EXECUTE FUNCTION kavlo_catalogue_changed()"};

}  // namespace

void SchemaMigration::Run(const Options& options) {
    PgConnection db(options.owner);
    if (options.echo) {
        // Shown as run, but never with the service's password.
        const std::string hidden =
            options.servicePassword.empty() ? "" : db.Literal(options.servicePassword);
        db.EchoStatements([echo = options.echo, hidden](const std::string& sql) {
            std::string shown = sql;
            if (!hidden.empty())
                for (size_t at = shown.find(hidden); at != std::string::npos;
                     at = shown.find(hidden, at))
                    shown.replace(at, hidden.size(), "'***'");
            echo(shown);
        });
    }
    PgTransaction tx(db);
    db.Exec("SELECT pg_advisory_xact_lock(7450392)");
    // The tables exactly as the adapters keep them, under the store's own lock, so that a first
    // connection of the store at the same time waits instead of making them twice.
    db.Exec("SELECT pg_advisory_xact_lock(" + std::to_string(PostgresDocumentStore::SchemaLock) +
            ")");
    for (const auto& sql : PostgresDocumentStore::SchemaSql()) db.Exec(sql);
    db.ExecScript(PostgresEventLog::SchemaSql());
    for (const char* sql : Trigger) db.Exec(sql);
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_event_batches ("
        " batch_id text PRIMARY KEY, received timestamptz NOT NULL DEFAULT now())");
    // Readers' documents and their devices' secrets (hashes only), and the pairing codes.
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_readers (id text PRIMARY KEY, document text,"
        " updated timestamptz)");
    // Each write of a reader's document makes a new version, which conditional writes name.
    db.Exec("ALTER TABLE kavlo_readers ADD COLUMN IF NOT EXISTS version bigint NOT NULL DEFAULT 0");
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_reader_secrets ("
        " reader_id text NOT NULL REFERENCES kavlo_readers ON DELETE CASCADE,"
        " secret_hash text NOT NULL, PRIMARY KEY (reader_id, secret_hash))");
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_pairing_codes (code text PRIMARY KEY,"
        " reader_id text NOT NULL REFERENCES kavlo_readers ON DELETE CASCADE,"
        " expires timestamptz NOT NULL)");
    // KOReader sync accounts (key hashes only; an account may belong to a reader) and the last
    // position of each account in each document.
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_kosync_users (name text PRIMARY KEY,"
        " key_hash text NOT NULL, reader_id text REFERENCES kavlo_readers ON DELETE CASCADE,"
        " created timestamptz NOT NULL DEFAULT now())");
    db.Exec(
        "CREATE UNIQUE INDEX IF NOT EXISTS kavlo_kosync_users_reader ON kavlo_kosync_users"
        " (reader_id) WHERE reader_id IS NOT NULL");
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_kosync_progress ("
        " user_name text NOT NULL REFERENCES kavlo_kosync_users ON DELETE CASCADE"
        " ON UPDATE CASCADE, document text NOT NULL, percentage double precision NOT NULL,"
        " progress text NOT NULL, device text NOT NULL, device_id text NOT NULL,"
        " updated bigint NOT NULL, PRIMARY KEY (user_name, document))");
    // Readers' catalogue credentials (one per device, hashes only) and the last position each
    // device sent for an episode.
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_opds_credentials (login text PRIMARY KEY,"
        " secret_hash text NOT NULL, reader_id text NOT NULL REFERENCES kavlo_readers"
        " ON DELETE CASCADE, device text NOT NULL, created timestamptz NOT NULL DEFAULT now())");
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_opds_progress (reader_id text NOT NULL REFERENCES"
        " kavlo_readers ON DELETE CASCADE, story_id text NOT NULL, episode_id text NOT NULL,"
        " page integer NOT NULL, device_id text NOT NULL, device_name text NOT NULL,"
        " modified timestamptz NOT NULL, PRIMARY KEY (reader_id, story_id, episode_id))");
    // Attempts counted across instances (SharedRateLimiter) and the event senders' tokens.
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_rate_limits (key text PRIMARY KEY,"
        " minute timestamptz NOT NULL, hits integer NOT NULL)");
    db.Exec(
        "CREATE TABLE IF NOT EXISTS kavlo_event_tokens (token_hash text PRIMARY KEY,"
        " created timestamptz NOT NULL DEFAULT now())");
    db.Exec(
        "CREATE INDEX IF NOT EXISTS kavlo_reader_secrets_by_hash ON kavlo_reader_secrets"
        " (secret_hash)");
    const std::string role = db.Identifier(options.serviceRole);
    auto exists = db.Exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {options.serviceRole});
    if (exists.Count() == 0) db.Exec("CREATE ROLE " + role + " LOGIN");
    if (!options.servicePassword.empty())
        db.Exec("ALTER ROLE " + role + " PASSWORD " + db.Literal(options.servicePassword));
    db.Exec(
        "REVOKE ALL ON kavlo_documents, kavlo_document_keys, analytics_events, kavlo_event_batches "
        "FROM " +
        role);
    db.Exec("GRANT SELECT, INSERT ON kavlo_documents, kavlo_document_keys TO " + role);
    db.Exec("GRANT INSERT ON analytics_events TO " + role);
    // The batch ids of stored batches: a batch sent again is recognised and not stored twice.
    db.Exec("GRANT SELECT, INSERT ON kavlo_event_batches TO " + role);
    db.Exec("GRANT USAGE ON SEQUENCE analytics_events_seq_seq TO " + role);
    db.Exec("REVOKE ALL ON kavlo_rate_limits, kavlo_event_tokens FROM " + role);
    db.Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON kavlo_rate_limits TO " + role);
    db.Exec("GRANT SELECT, INSERT ON kavlo_event_tokens TO " + role);
    db.Exec("REVOKE ALL ON kavlo_kosync_users, kavlo_kosync_progress FROM " + role);
    db.Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON kavlo_kosync_users TO " + role);
    db.Exec("GRANT SELECT, INSERT, UPDATE ON kavlo_kosync_progress TO " + role);
    // Readers' rows, their secrets, pairing codes and catalogue credentials.
    ReaderAccessSchema::Install(db, options.serviceRole);
    CatalogueSearch::Migrate(db, role);
    for (const char* table : {"kavlo_documents", "kavlo_document_keys"}) {
        db.Exec(std::string("ALTER TABLE ") + table + " ENABLE ROW LEVEL SECURITY");
        const std::string read = db.Identifier(std::string(table) + "_read_" + options.serviceRole);
        const std::string add = db.Identifier(std::string(table) + "_links_" + options.serviceRole);
        db.Exec("DROP POLICY IF EXISTS " + read + " ON " + table);
        db.Exec("DROP POLICY IF EXISTS " + add + " ON " + table);
        db.Exec("CREATE POLICY " + read + " ON " + table + " FOR SELECT TO " + role +
                " USING (true)");
        db.Exec("CREATE POLICY " + add + " ON " + table + " FOR INSERT TO " + role +
                " WITH CHECK (collection = 'links')");
    }
    tx.Commit();
}

}  // namespace kavlo
