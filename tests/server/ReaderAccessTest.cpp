/*
 * Checks what Postgres itself lets the service's role do with readers' rows, and what the schema
 * migration reports while it runs. The first test makes two readers over HTTP, lets the server go
 * out of scope and then sends SQL straight to the database; AsService turns a result or a refusal
 * into one string to compare. An unlock lasts for a database session, so those statements share
 * one connection and their order is part of the test. The second test collects the statements a
 * migration echoes, then logs in as the role it made.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "server/PgConnection.h"
#include "server/ServiceReader.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using test::Member;
using test::Reader;

// What a statement does as the service's role: "denied", or its first value ("" for none).
std::string AsService(PgConnection& db, const std::string& sql,
                      const std::vector<std::string>& params = {}) {
    // A refusal is an expected outcome here, so a PgError becomes text instead of ending the test;
    // other exceptions still pass through.
    try {
        auto rows = db.Exec(sql, params);
        // The count is tested first because row 0 may not exist. A NULL also gives "", so an
        // unlock that returns NULL and a statement without rows look the same.
        return rows.Count() == 0 || rows.IsNull(0, 0) ? "" : std::string(rows.Text(0, 0));
    } catch (const PgError& e) {
        // The "error: " prefix keeps other failures apart from "denied"; the forged-grant check
        // below searches for it.
        return e.PermissionDenied() ? "denied" : std::string("error: ") + e.what();
    }
}

// The database, not the service's code, keeps readers apart: connected as the service's role
// an attacker who owns the service reaches a reader's rows only with that reader's secret.
TEST(ReaderAccess, TheServicesRoleReachesOnlyTheRowsOfAReaderWhoseSecretItShowed) {
    KAVLO_SERVICE_DATABASE(db);
    // Declared outside the block so that the ids and secrets outlive the server that issued them.
    std::vector<Reader> readers;
    {
        KavloServer server(db.Settings());
        httplib::Client http("127.0.0.1", server.port());
        // The documents are {"n":0} and {"n":1}, so a result below shows whose row was reached.
        for (int i = 0; i < 2; ++i) {
            auto made = http.Post("/v1/readers", "", "application/json");
            ASSERT_TRUE(made && made->status == 201);
            readers.push_back({Member(made->body, "id"), Member(made->body, "secret")});
            auto put = http.Put("/v1/readers/" + readers.back().id,
                                {{"Authorization", "Bearer " + readers.back().secret}},
                                "{\"n\":" + std::to_string(i) + "}", "application/json");
            ASSERT_TRUE(put && put->status == 204);
            // Leaves one pairing code per reader in the table: a count of 1 after unlocking the
            // first reader means the second's code stays hidden.
            auto code = http.Post("/v1/readers/" + readers.back().id + "/pairing",
                                  {{"Authorization", "Bearer " + readers.back().secret}}, "",
                                  "application/json");
            ASSERT_TRUE(code && code->status == 201);
        }
    }
    const Reader& a = readers[0];
    const Reader& b = readers[1];
    PgConnection service(db.Settings().database);

    struct Case {
        const char* what;
        std::string sql;
        std::vector<std::string> params;
        std::string expected;
    };
    // Order matters, as the cases run on one session. Counts are 0 until the right secret is
    // shown, then the first reader's rows appear, and the failed login at the end takes them away
    // again. An UPDATE is wrapped in WITH so that the number of changed rows comes back as the
    // first value: "0" means the statement was allowed but matched no visible row.
    const std::vector<Case> before = {
        {"every reader's document", "SELECT count(*) FROM kavlo_readers", {}, "0"},
        {"secret hashes", "SELECT secret_hash FROM kavlo_reader_secrets", {}, "denied"},
        {"pairing codes", "SELECT count(*) FROM kavlo_pairing_codes", {}, "0"},
        {"a secret for a reader",
         "INSERT INTO kavlo_reader_secrets (reader_id, secret_hash) VALUES ($1, 'x')",
         {a.id},
         "denied"},
        {"a reader", "INSERT INTO kavlo_readers (id) VALUES ('made-up')", {}, "denied"},
        {"overwriting documents",
         "WITH w AS (UPDATE kavlo_readers SET document = '{}' RETURNING 1) SELECT count(*) FROM w",
         {},
         "0"},
        {"a wrong secret", "SELECT kavlo_reader_unlock('device', $1, $2)", {a.id, b.secret}, ""},
        {"documents after a wrong secret", "SELECT count(*) FROM kavlo_readers", {}, "0"},
        {"the right secret",
         "SELECT kavlo_reader_unlock('device', $1, $2)",
         {a.id, a.secret},
         a.id},
        {"that reader's document",
         "SELECT string_agg(document, ',') FROM kavlo_readers",
         {},
         "{\"n\":0}"},
        {"that reader's pairing code", "SELECT count(*) FROM kavlo_pairing_codes", {}, "1"},
        {"another reader's document",
         "WITH w AS (UPDATE kavlo_readers SET document = '{}' WHERE id = $1 RETURNING 1)"
         " SELECT count(*) FROM w",
         {b.id},
         "0"},
        {"writing the grant",
         "INSERT INTO pg_temp.kavlo_reader_grant VALUES ($1)",
         {b.id},
         "denied"},
        {"reading the grant", "SELECT count(*) FROM pg_temp.kavlo_reader_grant", {}, "denied"},
        {"a catalogue login that does not exist",
         "SELECT kavlo_reader_unlock('opds', 'nobody', 'x')",
         {},
         ""},
        {"documents after a failed login", "SELECT count(*) FROM kavlo_readers", {}, "0"},
    };
    for (const Case& c : before)
        EXPECT_EQ(AsService(service, c.sql, c.params), c.expected) << c.what;

    // A grant of its own making in a fresh session counts for nothing.
    PgConnection forger(db.Settings().database);
    // CREATE and INSERT return no rows, so "" means they succeeded. This session owns its table
    // and may fill it, unlike the one the unlock function made.
    EXPECT_EQ(AsService(forger, "CREATE TEMPORARY TABLE kavlo_reader_grant (reader_id text)"), "");
    EXPECT_EQ(AsService(forger, "INSERT INTO pg_temp.kavlo_reader_grant VALUES ($1)", {b.id}), "");
    EXPECT_EQ(AsService(forger, "SELECT count(*) FROM kavlo_readers"), "0");
    // The secret is the right one, so the refusal comes from the table already there. Just "error"
    // is searched for, since the rest is the server's message.
    EXPECT_NE(AsService(forger, "SELECT kavlo_reader_unlock('device', $1, $2)", {b.id, b.secret})
                  .find("error"),
              std::string::npos)
        << "the function must refuse a table it did not make";

    // The owner's connection sees the row without an unlock, so it can confirm that the updates
    // above left it alone.
    PgConnection owner(PgSettings{db.ownerUrl});
    EXPECT_EQ(AsService(owner, "SELECT document FROM kavlo_readers WHERE id = $1", {b.id}),
              "{\"n\":1}")
        << "nothing was changed";
}

TEST(ReaderAccess, TheMigrationShowsEveryStatementItRunsButNeverThePassword) {
    KAVLO_REQUIRE_POSTGRES();
    std::string why;
    SchemaMigration::Options options;
    options.owner.connection = test::PostgresServer::Shared().CreateDatabase("shown", &why);
    ASSERT_FALSE(options.owner.connection.empty()) << why;
    // A role of its own: roles belong to the whole cluster, and this one must be made here.
    options.serviceRole = "kavlo_shown_" + std::to_string(std::random_device()() % 1000000000);
    // The quote in the password makes the migration's quoting matter: the login further down works
    // only if the role got exactly this text.
    options.servicePassword = "pass'word-9";
    std::vector<std::string> shown;
    options.echo = [&](const std::string& sql) { shown.push_back(sql); };
    SchemaMigration::Run(options);

    std::string all;
    for (const auto& sql : shown) all += sql + ";\n";
    const std::string role = options.serviceRole;
    for (const std::string& part : std::vector<std::string>{
             "BEGIN", "CREATE TABLE IF NOT EXISTS kavlo_documents", "analytics_events",
             "CREATE ROLE \"" + role + "\" LOGIN", "PASSWORD '***'",
             "CREATE POLICY \"kavlo_readers_own_" + role + "\"", "kavlo_reader_unlock", "COMMIT"})
        EXPECT_NE(all.find(part), std::string::npos) << part << " not shown";
    // Searching for the part after the quote finds the password whether the quote was written once
    // or doubled for SQL.
    EXPECT_EQ(all.find("word-9"), std::string::npos) << "the password was shown";
    EXPECT_EQ(shown.back(), "COMMIT");

    // What it did is what it showed: the role logs in with the password and finds its tables.
    PgSettings service{options.owner.connection, options.servicePassword};
    // Swaps the user in the URL for the new role: "//boss@host/shown" becomes "//" + role +
    // "@host/shown". The role holds letters, digits and underscores, so nothing in it is read as a
    // replacement pattern.
    service.connection =
        std::regex_replace(service.connection, std::regex("//[^@/]+@"), "//" + role + "@");
    PgConnection db(service);
    EXPECT_EQ(AsService(db, "SELECT count(*) FROM kavlo_documents"), "0");
    // Proves that the replacement took effect; a URL left unchanged would have logged in as
    // another user and still might have read the table.
    EXPECT_EQ(AsService(db, "SELECT current_user"), role);
}

}  // namespace
}  // namespace kavlo
