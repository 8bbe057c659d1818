/*
 * Runs the reader API of a live server against a real database: making readers, storing one
 * document for each, versioning writes and pairing a second device. Client wraps the HTTP calls
 * and reduces an answer to a status and the values a test compares, with status 0 when no answer
 * came. A test first calls Make, then passes the returned id and secret to the other calls. One
 * test also reads the secrets table directly, and the pairing test starts a second server on the
 * same database.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "server/ServiceReader.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using test::Member;
using test::Reader;

// Acts as one or more devices: it keeps a connection but no identity, so a test can combine any id
// with any secret.
struct Client {
    httplib::Client http;
    explicit Client(int port) : http("127.0.0.1", port) {}

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Without an
    // answer the reader comes back with empty fields, which the caller has to notice.
    Reader Make() {
        auto made = http.Post("/v1/readers", "", "application/json");
        EXPECT_TRUE(made && made->status == 201) << (made ? made->body : "no answer");
        return made ? Reader{Member(made->body, "id"), Member(made->body, "secret")} : Reader{};
    }
    // Static, so that tests building their own requests can add headers such as If-Match to it.
    static httplib::Headers Auth(const std::string& secret) {
        return {{"Authorization", "Bearer " + secret}};
    }
    // 0 is no HTTP status, so a lost connection cannot pass for a refusal.
    int Put(const std::string& id, const std::string& secret, const std::string& body) {
        auto r = http.Put("/v1/readers/" + id, Auth(secret), body, "application/json");
        return r ? r->status : 0;
    }
    // The body is returned whatever the status, so a test that looks at the body alone relies on
    // it differing from an error text.
    std::pair<int, std::string> Get(const std::string& id, const std::string& secret) {
        auto r = http.Get("/v1/readers/" + id, Auth(secret));
        return r ? std::pair{r->status, r->body} : std::pair{0, std::string()};
    }
    // The code, or "" (with the status in `status`) when none is given.
    std::string Code(const Reader& reader, int* status = nullptr) {
        auto r = http.Post("/v1/readers/" + reader.id + "/pairing", Auth(reader.secret), "",
                           "application/json");
        // Set before the code is extracted, so the caller learns the status of a refusal too.
        if (status) *status = r ? r->status : 0;
        return r && r->status == 201 ? Member(r->body, "code") : "";
    }
    // The code goes into the JSON unescaped, so it must hold no quote or backslash. After a
    // refusal the status is what counts: the reader's fields are whatever the body happens to
    // hold, or "".
    std::pair<int, Reader> Redeem(const std::string& code) {
        auto r = http.Post("/v1/pairing", "{\"code\":\"" + code + "\"}", "application/json");
        if (!r) return {0, {}};
        return {r->status, Reader{Member(r->body, "id"), Member(r->body, "secret")}};
    }
};

TEST(ReaderService, AWholeLargeProfileFitsWhereOtherBodiesAreRefused) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    Client c(server.port());
    const Reader a = c.Make();
    // Bigger than the general body limit, as the profile of a reader with thousands of stories is.
    const std::string big = "{\"wishlish\":[\"" + std::string(2u << 20, 'x') + "\"]}";
    // 2u << 20 is 2,097,152 filler characters; with the 17 around them the body is 2,097,169
    // bytes.
    EXPECT_EQ(c.Put(a.id, a.secret, big), 204);
    // Comparing sizes keeps two megabytes of text out of a failure message.
    EXPECT_EQ(c.Get(a.id, a.secret).second.size(), big.size());
    // The same body on another route is refused, so the larger limit belongs to the reader's
    // document and not to the whole service.
    auto link = c.http.Post("/v1/links", big, "application/json");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->status, 413);
}

TEST(ReaderService, EachReaderReadsAndWritesOnlyItsOwnDocument) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    Client c(server.port());
    const Reader a = c.Make(), b = c.Make();
    ASSERT_FALSE(a.id.empty() || a.secret.empty() || b.id.empty());
    EXPECT_NE(a.id, b.id);

    // With valid credentials a missing document is 404, while bad credentials below give 403 even
    // for an id that does not exist.
    EXPECT_EQ(c.Get(a.id, a.secret).first, 404) << "nothing written yet";
    EXPECT_EQ(c.Put(a.id, a.secret, R"({"wishlish":["s1"]})"), 204);
    EXPECT_EQ(c.Get(a.id, a.secret), (std::pair<int, std::string>{200, R"({"wishlish":["s1"]})"}));

    // Another reader's secret, a wrong one, none, or an unknown reader: the same refusal.
    struct Refused {
        std::string id, secret;
    };
    // Both calls are tried for each pair, since reading and writing could be guarded differently.
    for (const Refused& r : std::vector<Refused>{{a.id, b.secret},
                                                 {a.id, a.secret + "x"},
                                                 {a.id, ""},
                                                 {"AAAAAAAAAAAAAAAAAAAAAAAA", a.secret}}) {
        EXPECT_EQ(c.Get(r.id, r.secret).first, 403) << r.id << " " << r.secret;
        EXPECT_EQ(c.Put(r.id, r.secret, R"({"wishlish":[]})"), 403) << r.id;
    }
    EXPECT_EQ(c.Get(a.id, a.secret).second, R"({"wishlish":["s1"]})") << "nothing overwritten";
    EXPECT_EQ(c.Get("../" + a.id, a.secret).first, 404) << "no other path reaches it";
    EXPECT_EQ(c.Put(a.id, a.secret, "not json"), 400);
    EXPECT_EQ(c.Get(b.id, b.secret).first, 404) << "b's document is its own";

    // The table holds no secret in the clear.
    PgConnection owner({db.ownerUrl, "", std::chrono::seconds(5), std::chrono::milliseconds(5000)});
    auto rows = owner.Exec("SELECT secret_hash FROM kavlo_reader_secrets");
    ASSERT_EQ(rows.Count(), 2);
    // The query has no ORDER BY, so each hash is compared with both secrets.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(rows.Text(i, 0), a.secret);
        EXPECT_NE(rows.Text(i, 0), b.secret);
    }
}

// Each write makes a new version, tagged on every answer; a write naming a version that is no
// longer the document's is refused with 412 and the current tag, and stores nothing.
TEST(ReaderService, WritesNamingAnOlderVersionAreRefusedWith412) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    Client c(server.port());
    const Reader a = c.Make();
    // An empty `ifMatch` sends no header at all, which is the unconditional write. The tag is
    // returned with the status because a 412 carries one too.
    const auto put = [&](const std::string& ifMatch, const std::string& body) {
        httplib::Headers headers = Client::Auth(a.secret);
        if (!ifMatch.empty()) headers.emplace("If-Match", ifMatch);
        auto r = c.http.Put("/v1/readers/" + a.id, headers, body, "application/json");
        return r ? std::pair{r->status, r->get_header_value("ETag")} : std::pair{0, std::string()};
    };
    auto none = c.http.Get("/v1/readers/" + a.id, Client::Auth(a.secret));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
    EXPECT_EQ(none->get_header_value("ETag"), "\"0\"") << "the version to write over first";

    // The versions run 0, 1, 2, 3: the first write makes 1, the refused one leaves it at 1, the
    // write naming "1" makes 2 and the one without a header makes 3.
    EXPECT_EQ(put("\"0\"", R"({"n":1})"), (std::pair<int, std::string>{204, "\"1\""}));
    // A second device that read nothing since, naming version 0 too: refused.
    EXPECT_EQ(put("\"0\"", R"({"n":2})"), (std::pair<int, std::string>{412, "\"1\""}));
    auto read = c.http.Get("/v1/readers/" + a.id, Client::Auth(a.secret));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->body, R"({"n":1})");
    EXPECT_EQ(read->get_header_value("ETag"), "\"1\"");
    EXPECT_EQ(put("\"1\"", R"({"n":3})"), (std::pair<int, std::string>{204, "\"2\""}));
    // Without If-Match (an older app) the write replaces the document and makes a version too.
    EXPECT_EQ(put("", R"({"n":4})"), (std::pair<int, std::string>{204, "\"3\""}));
    // Version 2 was overtaken by the write without a header, so such writes also make other
    // devices' tags stale.
    EXPECT_EQ(put("\"2\"", R"({"n":5})").first, 412);
    // A tag that is not a quoted version number is a malformed request, 400, and not a version
    // conflict.
    EXPECT_EQ(put("W/\"x\"", R"({"n":6})").first, 400);
    EXPECT_EQ(c.Get(a.id, a.secret).second, R"({"n":4})");
}

TEST(ReaderService, BodiesThatAreNotExactlyOneUtf8ObjectAre400AndStoreNothing) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    Client c(server.port());
    const Reader a = c.Make();
    ASSERT_EQ(c.Put(a.id, a.secret, R"({"n":1})"), 204);
    // The second body needs its explicit length: 7 characters of JSON, a NUL and 7 more make 15.
    // Without it the string would end at the NUL and be a valid object. "\xc3" starts a two-byte
    // UTF-8 character that never continues.
    for (const std::string& body :
         {std::string("{\"a\":\"\xff\xfe\"}"), std::string("{\"a\":1}\0garbage", 15),
          std::string("{\"a\":1}garbage"), std::string("{\"a\":\"\xc3\"}"), std::string("[1,2]"),
          std::string("\"text\""), std::string("{\"a\":1} {}"), std::string("{\"a\":"),
          std::string(" "), std::string("7"), std::string("{\"a\":[1,{\"b\":2}]")}) {
        EXPECT_EQ(c.Put(a.id, a.secret, body), 400) << body;
        // The added \xff makes the request invalid UTF-8 whichever body follows it.
        auto r = c.http.Post("/v1/pairing", "{\"code\":\"\xff" + body + "\"}", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << "a pairing code that is not UTF-8";
    }
    EXPECT_EQ(c.Get(a.id, a.secret).second, R"({"n":1})");
    // The spaces at both ends are part of the value, so the comparison below also shows that the
    // document is not trimmed or written anew.
    const std::string nested = R"( {"a":[1,{"b":[[],{}]}],"c":{"d":null}} )";
    EXPECT_EQ(c.Put(a.id, a.secret, nested), 204);
    EXPECT_EQ(c.Get(a.id, a.secret).second, nested) << "stored as sent";
}

TEST(ReaderService, APairingCodeServesOnceAndExpires) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    KavloServer server(settings);
    Client c(server.port());
    const Reader first = c.Make();
    ASSERT_EQ(c.Put(first.id, first.secret, R"({"n":1})"), 204);

    const std::string code = c.Code(first);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code.size(), ReaderRoutes::CodeLength);
    // A wrong guess does not use up the code that is waiting.
    EXPECT_EQ(c.Redeem("WRONGCDE").first, 404);
    // Typed in lower case with a space, as a reader may.
    std::string typed = code;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // A code such as ABCDEFGH is sent as "abcd efgh".
    typed.insert(4, " ");
    const auto [status, second] = c.Redeem(typed);
    ASSERT_EQ(status, 200);
    EXPECT_EQ(second.id, first.id);
    EXPECT_NE(second.secret, first.secret) << "the new device has a secret of its own";
    EXPECT_EQ(c.Get(second.id, second.secret).second, R"({"n":1})");
    EXPECT_EQ(c.Put(second.id, second.secret, R"({"n":2})"), 204);
    EXPECT_EQ(c.Get(first.id, first.secret).second, R"({"n":2})");
    // The original spelling is refused as well, so the code was spent under either form.
    EXPECT_EQ(c.Redeem(code).first, 404) << "a code serves once";

    // A service whose codes last no time at all: every code it makes has expired when redeemed.
    settings.readers.pairingLifetime = std::chrono::seconds(0);
    // It shares the database with the first server, which is how it knows the reader made there.
    KavloServer shortLived(settings);
    Client d(shortLived.port());
    const std::string expired = d.Code(first);
    EXPECT_EQ(d.Redeem(expired).first, 404);
    int refused = 0;
    EXPECT_EQ(d.Code(Reader{first.id, "wrong"}, &refused), "");
    EXPECT_EQ(refused, 403) << "only the reader may ask for a code";
}

}  // namespace
}  // namespace kavlo
