/*
 * These tests drive a running OPDS catalogue over HTTP and check what a reading device may do once
 * it has a login of its own. A Reader is made through the API and acts with a bearer secret;
 * MakeCredential turns that into a login and password per device, which Basic packs into the
 * header that the shelf and progression paths expect. JSON answers go through Check, which hands
 * them to a Python script together with a schema. Progress written by a device is read back both
 * from the progression path and from the reader's own document.
 */
#include <gtest/gtest.h>

#include "OpdsFixture.h"
#include "server/PgConnection.h"
#include "server/ReaderPageProgress.h"
#include "support/RunProgram.h"

namespace kavlo {
namespace {

// The build must define the macro as a string naming the folder that holds the script and the
// schema used by Check.
const std::string Here = KAVLO_OPDS_TEST_DIR;

// Packs three bytes into 24 bits and writes them as four digits of six bits each. "Ma" gives
// 0x4D6100, whose groups 19, 22 and 4 become "TWE", and the lacking third byte becomes "=".
std::string Base64(const std::string& text) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < text.size(); i += 3) {
        // The cast matters for bytes above 127: where char is signed they would widen to negative
        // numbers and set bits outside their own eight.
        uint32_t n = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
        if (i + 2 < text.size()) n |= static_cast<unsigned char>(text[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        // One byte left over gives two "=" and two bytes give one, so the length of the result is
        // a multiple of four.
        out += i + 1 < text.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < text.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A reader account created on the server for one test. It keeps a reference to the client, so the
// client must outlive it.
struct Reader {
    std::string id, secret;
    httplib::Client& http;
    // The strings rapidjson returns belong to `doc`, so both are copied into members before it
    // goes out of scope.
    explicit Reader(httplib::Client& client) : http(client) {
        auto made = http.Post("/v1/readers", "", "application/json");
        rapidjson::Document doc;
        doc.Parse(made->body.c_str());
        id = doc["id"].GetString();
        secret = doc["secret"].GetString();
    }
    // The reader's own secret, which manages credentials and reads the reader's document; the
    // device paths are called with Basic instead.
    httplib::Headers Bearer() const { return {{"Authorization", "Bearer " + secret}}; }
    // The device name goes into the JSON as it is, so it must hold no quote or backslash. The pair
    // returned is login, then password, the order Basic expects.
    std::pair<std::string, std::string> MakeCredential(const std::string& device) {
        auto r = http.Post("/v1/readers/" + id + "/opds-credentials", Bearer(),
                           R"({"device":")" + device + R"("})", "application/json");
        EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "");
        rapidjson::Document doc;
        doc.Parse(r->body.c_str());
        return {doc["login"].GetString(), doc["password"].GetString()};
    }
    // Fetches anew on each call, so it shows progress made since the last one. No answer, or a
    // status other than 200, gives an empty string.
    std::string Document() {
        auto r = http.Get("/v1/readers/" + id, Bearer());
        return r && r->status == 200 ? r->body : "";
    }
};

// Login and password are joined by a colon before encoding. The first colon ends the login in this
// scheme, so a login must not contain one.
httplib::Headers Basic(const std::pair<std::string, std::string>& credential) {
    return {{"Authorization", "Basic " + Base64(credential.first + ":" + credential.second)}};
}

// Gives an empty string when the script exits with 0 and otherwise what it printed, so that a
// comparison with "" shows the script's messages in the test's failure.
std::string Check(const std::string& kind, const std::string& body, const test::TempDir& dir) {
    const auto file = dir / (kind + ".json");
    // The stream is a temporary that closes at the end of this statement, so the whole body is on
    // disk before the script opens it.
    std::ofstream(file) << body;
    auto outcome = test::RunProgram({"/usr/bin/python3", Here + "/check_opds2.py",
                                     Here + "/opds2.schema.json", kind + "=" + file.string()},
                                    {}, dir.path());
    return outcome.exit == 0 ? "" : outcome.out + outcome.err;
}

TEST(OpdsReader, ReaderFeedsNeedADeviceCredentialAndTheDocumentSaysHow) {
    KAVLO_SERVICE_DATABASE(db);
    test::OpdsCatalogue c(db);
    // Asked for without credentials, since a client needs it before it has any. Its body is also
    // what each refusal below is compared with.
    auto document = c.http->Get("/opds/auth.json");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->status, 200);
    EXPECT_EQ(document->get_header_value("Content-Type"), "application/opds-authentication+json");
    EXPECT_EQ(Check("authentication", document->body, c.bucket), "");

    Reader reader(*c.http);
    const auto kobo = reader.MakeCredential("Kobo");
    const auto phone = reader.MakeCredential("Phone");
    EXPECT_NE(kobo.first, phone.first) << "a credential per device";
    // In order: no header, a wrong password, an unknown login with a real password, the login of
    // one device with the password of the other, and text that is not Base64. The fourth shows
    // that a password counts only with its own login.
    for (const httplib::Headers& headers :
         {httplib::Headers{}, Basic({kobo.first, "wrong"}), Basic({"kv-nobody", kobo.second}),
          Basic({phone.first, kobo.second}), httplib::Headers{{"Authorization", "Basic !!"}}}) {
        for (const std::string path : {"/opds/v2/shelf", "/opds/v2/progression/s1/s1-ep1"}) {
            auto refused = c.http->Get(path, headers);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 401) << path;
            // With a start position of 0, rfind can match only at the very beginning, so 0 means
            // the value starts with "Basic ".
            EXPECT_EQ(refused->get_header_value("WWW-Authenticate").rfind("Basic ", 0), 0u);
            EXPECT_EQ(refused->get_header_value("Link"),
                      "</opds/auth.json>; rel=\"http://opds-spec.org/auth/document\";"
                      " type=\"application/opds-authentication+json\"");
            // A refused client gets the document at once, with no second request needed to learn
            // how to log in.
            EXPECT_EQ(refused->body, document->body);
        }
    }
    auto shelf = c.http->Get("/opds/v2/shelf", Basic(kobo));
    ASSERT_TRUE(shelf);
    EXPECT_EQ(shelf->status, 200);
    // The answer belongs to one reader, so no cache may keep it.
    EXPECT_EQ(shelf->get_header_value("Cache-Control"), "no-store");

    // Listed with their devices, kept hashed, revoked one at a time by the reader alone.
    auto listed = c.http->Get("/v1/readers/" + reader.id + "/opds-credentials", reader.Bearer());
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->body.find("\"device\":\"Kobo\""), std::string::npos);
    EXPECT_NE(listed->body.find("\"device\":\"Phone\""), std::string::npos);
    EXPECT_EQ(listed->body.find(kobo.second), std::string::npos);
    // Reads the table itself over the owner's connection, to see what is stored and not only what
    // the service answers.
    PgConnection owner({db.ownerUrl, "", std::chrono::seconds(5), std::chrono::milliseconds(5000)});
    auto stored = owner.Exec("SELECT secret_hash FROM kavlo_opds_credentials");
    // An ASSERT, because the loop below reads rows 0 and 1.
    ASSERT_EQ(stored.Count(), 2);
    // The query sets no order, so either row may be the Kobo's; neither may equal its password.
    for (int i = 0; i < 2; ++i) EXPECT_NE(stored.Text(i, 0), kobo.second);
    Reader other(*c.http);
    const std::string revoke = "/v1/readers/" + reader.id + "/opds-credentials/" + kobo.first;
    // The order counts: the other reader must try while the credential still exists to get 403,
    // and the second delete by its owner gets 404 because the first removed it.
    EXPECT_EQ(c.http->Delete(revoke, other.Bearer())->status, 403);
    EXPECT_EQ(c.http->Delete(revoke, reader.Bearer())->status, 204);
    EXPECT_EQ(c.http->Delete(revoke, reader.Bearer())->status, 404);
    EXPECT_EQ(c.http->Get("/opds/v2/shelf", Basic(kobo))->status, 401);
    EXPECT_EQ(c.http->Get("/opds/v2/shelf", Basic(phone))->status, 200) << "the other stays";
}

TEST(OpdsReader, ProgressionMovesTheFurthestPageAndNeverLowersIt) {
    KAVLO_SERVICE_DATABASE(db);
    test::OpdsCatalogue c(db);
    Reader reader(*c.http);
    const auto kobo = Basic(reader.MakeCredential("Kobo"));
    const std::string at = "/opds/v2/progression/s1/s1-ep1";  // four pages

    // Each episode links its progression.
    auto episodes = c.http->Get("/opds/v2/stories/s1/episodes");
    ASSERT_TRUE(episodes);
    EXPECT_EQ(Check("episodesFeedWithProgression", episodes->body, c.bucket), "");
    EXPECT_NE(episodes->body.find("\"href\":\"" + at + "\""), std::string::npos);

    EXPECT_EQ(c.http->Get(at, kobo)->status, 404) << "nothing read yet";
    // Sends one body to the same episode and gives the status, or 0 when no answer came, so that a
    // lost connection shows as a mismatch.
    auto put = [&](const std::string& body) {
        auto r = c.http->Put(at, kobo, body, "application/opds-progression+json");
        return r ? r->status : 0;
    };
    // The two positions disagree: page 3 of 4 is 0.75, not 0.9, so the answer below tells which
    // one was taken.
    EXPECT_EQ(put(R"({"modified":"2027-01-03T10:00:00Z","device":{"id":"urn:uuid:kobo-1",)"
                  R"("name":"Kobo"},"progression":0.9,"references":["#page=3"]})"),
              200);
    auto got = c.http->Get(at, kobo);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get_header_value("Content-Type"), "application/opds-progression+json");
    EXPECT_EQ(Check("progression", got->body, c.bucket), "");
    rapidjson::Document doc;
    doc.Parse(got->body.c_str());
    // 0.75 has an exact binary form, so comparing doubles for equality holds here.
    EXPECT_EQ(doc["progression"].GetDouble(), 0.75) << "the page named wins over the fraction";
    EXPECT_STREQ(doc["references"][0].GetString(), "#page=3");
    EXPECT_STREQ(doc["device"]["name"].GetString(), "Kobo");
    // The stored page counts from zero: "#page=3" of four pages is {2, 4}.
    EXPECT_EQ(ReaderPageProgress::Find(reader.Document(), "s1", "s1-ep1"),
              (ReaderPageProgress::Page{2, 4}));

    // Back to page 1 on the device: the furthest page stays.
    EXPECT_EQ(put(R"({"device":{"id":"urn:uuid:kobo-1","name":"Kobo"},"progression":0.25})"), 200);
    doc.Parse(c.http->Get(at, kobo)->body.c_str());
    EXPECT_STREQ(doc["references"][0].GetString(), "#page=3");
    EXPECT_STREQ(doc["device"]["name"].GetString(), "Kavlo");
    // Further by fraction alone: 1.0 is the last page.
    EXPECT_EQ(put(R"({"device":{"id":"urn:uuid:kobo-1","name":"Kobo"},"progression":1.0})"), 200);
    doc.Parse(c.http->Get(at, kobo)->body.c_str());
    EXPECT_STREQ(doc["references"][0].GetString(), "#page=4");
    EXPECT_EQ(doc["progression"].GetDouble(), 1.0);

    // The shelf now holds the story.
    auto shelf = c.http->Get("/opds/v2/shelf", kobo);
    ASSERT_TRUE(shelf);
    EXPECT_NE(shelf->body.find("\"title\":\"Café Nights\""), std::string::npos) << shelf->body;

    struct Bad {
        std::string path, body;
        int status;
    };
    // The first four rows have a fault in the body: no device, a fraction above 1, page 5 of a
    // four-page episode, and text that is not JSON. The last two send a body that is valid in
    // itself, so their 404 comes from the path.
    for (const Bad& bad :
         std::vector<Bad>{{at, R"({"progression":0.5})", 400},
                          {at, R"({"device":{"id":"d","name":"n"},"progression":1.5})", 400},
                          {at, R"({"device":{"id":"d","name":"n"},"references":["#page=5"]})", 400},
                          {at, "not json", 400},
                          {"/opds/v2/progression/s1/none",
                           R"({"device":{"id":"d","name":"n"},"progression":0.5})", 404},
                          {"/opds/v2/progression/s3/s3-ep1",
                           R"({"device":{"id":"d","name":"n"},"progression":0.5})", 404}}) {
        auto r = c.http->Put(bad.path, kobo, bad.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, bad.status) << bad.path << " " << bad.body;
    }
}

}  // namespace
}  // namespace kavlo
