/*
 * Tests the kosync endpoints of a live server: accounts, stored positions, error codes, the
 * registration limit and the link between a kosync account and a reader's own progress. The tests
 * talk to the server through KosyncClient and look into the database with an owner connection
 * where HTTP cannot show the result. For the link, Catalogue puts an episode file and its story in
 * place before the server starts, and Reader makes a reader whose document the pushes then change.
 * Positions travel both ways there: a push raises the page in the document, and a page written to
 * the document answers a later pull.
 */
#include <gtest/gtest.h>

#include <thread>

#include "KosyncClient.h"
#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/filestore/ContentHash.h"
#include "server/PgConnection.h"
#include "server/ReaderPageProgress.h"
#include "server/kosync/PartialMd5.h"
#include "support/ServiceFixture.h"
#include "support/TempDir.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;
using test::KosyncClient;

// Connects as the database's owner, to read the accounts table and the database's clock.
PgConnection Owner(const test::ServiceDatabase& db) {
    return PgConnection(
        {db.ownerUrl, "", std::chrono::seconds(5), std::chrono::milliseconds(5000)});
}

TEST(KosyncService, RegistersAuthenticatesAndKeepsEachUsersPositions) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    KosyncClient alice(server.port(), "alice", Md5Hex("alice's password"));
    KosyncClient bob(server.port(), "bob", Md5Hex("bob's password"));

    // Sent without user or key: the health check needs no account.
    auto health = alice.Read(alice.http.Get("/kosync/healthcheck"));
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"state":"OK"})");

    auto made = alice.Register();
    EXPECT_EQ(made.status, 201) << made.body;
    EXPECT_EQ(made.Text("username"), "alice");
    EXPECT_EQ(made.contentType, "application/json") << "the vendor type asked, JSON answered";
    EXPECT_EQ(bob.Register().status, 201);
    // A name that is taken is refused even with the same key.
    auto again = alice.Register();
    EXPECT_EQ(again.status, 402);
    EXPECT_EQ(again.Code(), 2002);

    EXPECT_EQ(alice.Auth().status, 200);
    // Bad credentials, and only those, are 401 with code 2001.
    for (auto [user, key] :
         std::vector<std::pair<std::string, std::string>>{{"alice", Md5Hex("wrong")},
                                                          {"nobody", alice.key},
                                                          {"alice", ""},
                                                          {"", ""},
                                                          {"bob", alice.key}}) {
        // The last pair is the telling one: both the name and the key exist, but they belong to
        // different users.
        KosyncClient stranger(server.port(), user, key);
        // Runs Auth, Pull and Push in turn, since each of these endpoints has to check the
        // credentials itself.
        for (int call = 0; call < 3; ++call) {
            auto answer = call == 0   ? stranger.Auth()
                          : call == 1 ? stranger.Pull("d1")
                                      : stranger.Push("d1", 0.5, "3");
            EXPECT_EQ(answer.status, 401) << user << " " << call << " " << answer.body;
            EXPECT_EQ(answer.Code(), 2001) << user << " " << call;
        }
    }

    auto pushed = alice.Push("d1", 0.25, "/body/DocFragment[3].0", "phone", "p-1");
    ASSERT_EQ(pushed.status, 200) << pushed.body;
    EXPECT_EQ(pushed.Text("document"), "d1");
    // Taken after the push, in whole seconds; the margin of 5 allows for a slow run.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Has to stop the test on failure, because GetInt64 asserts on any other type.
    ASSERT_TRUE(pushed.json["timestamp"].IsInt64());
    EXPECT_NEAR(static_cast<double>(pushed.json["timestamp"].GetInt64()), now, 5);

    auto pulled = alice.Pull("d1");
    ASSERT_EQ(pulled.status, 200);
    EXPECT_EQ(pulled.Number("percentage"), 0.25);
    EXPECT_EQ(pulled.Text("progress"), "/body/DocFragment[3].0");
    EXPECT_EQ(pulled.Text("device"), "phone");
    EXPECT_EQ(pulled.Text("device_id"), "p-1");
    // The pull repeats the time of the push and not the time of the pull.
    EXPECT_EQ(pulled.json["timestamp"].GetInt64(), pushed.json["timestamp"].GetInt64());

    // A document without a position is no error: the answer is 200 with an empty object.
    auto unknown = alice.Pull("never-pushed");
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.body, "{}");
    EXPECT_EQ(bob.Pull("d1").body, "{}") << "bob does not see alice's position";
    ASSERT_EQ(bob.Push("d1", 0.75, "9").status, 200);
    EXPECT_EQ(alice.Pull("d1").Number("percentage"), 0.25);
    EXPECT_EQ(bob.Pull("d1").Number("percentage"), 0.75);
    ASSERT_EQ(alice.Push("d1", 0.5, "12").status, 200);
    EXPECT_EQ(alice.Pull("d1").Text("progress"), "12") << "the last push is the position";

    // Requests that do not read are 400 with their own codes: never 401, never 5xx.
    struct Bad {
        std::string body;
        int code;
    };
    // A missing or empty document has a code of its own, 2004; the other faults share 2003, among
    // them a percentage above 1 and a progress sent as a number.
    for (const Bad& bad : std::vector<Bad>{
             {R"({"progress":"1","percentage":0.5,"device":"d","device_id":"i"})", 2004},
             {R"({"document":"","progress":"1","percentage":0.5})", 2004},
             {R"({"document":"d2","progress":"1","percentage":"half"})", 2003},
             {R"({"document":"d2","progress":"1","percentage":1.5})", 2003},
             {R"({"document":"d2","progress":7,"percentage":0.5})", 2003},
             {"not json", 2003}}) {
        auto answer = alice.PushBody(bad.body);
        EXPECT_EQ(answer.status, 400) << bad.body;
        EXPECT_EQ(answer.Code(), bad.code) << bad.body;
    }
    // The key is well formed, so the refusal is about the name.
    for (const std::string name : {"with:colon", "", "with space"}) {
        KosyncClient odd(server.port(), name, Md5Hex("x"));
        auto answer = odd.Register();
        EXPECT_EQ(answer.status, 400) << name;
        EXPECT_EQ(answer.Code(), 2003) << name;
    }

    // The service keeps a salted hash of each key, never the key.
    auto owner = Owner(db);
    auto rows = owner.Exec("SELECT name, key_hash FROM kavlo_kosync_users ORDER BY name");
    // Two rows also show that the names refused above left no account behind. ORDER BY puts alice
    // first.
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows.Text(0, 0), "alice");
    EXPECT_EQ(std::string(rows.Text(0, 1)).find(alice.key), std::string::npos);
    // Compares just the part from the last '$' to the end, so a difference earlier in the text
    // cannot satisfy the check.
    EXPECT_NE(rows.Text(0, 1).substr(rows.Text(0, 1).rfind('$')),
              rows.Text(1, 1).substr(rows.Text(1, 1).rfind('$')));
}

TEST(KosyncService, RegistrationCanBeTurnedOff) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    // Set before the server is built from these settings.
    settings.kosync.registration = false;
    KavloServer server(settings);
    KosyncClient carol(server.port(), "carol", Md5Hex("pw"));
    auto refused = carol.Register();
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.Code(), 2005);
    // The refused registration made no account either.
    EXPECT_EQ(carol.Auth().status, 401);
}

TEST(KosyncService, RegistrationLimitHoldsAcrossInstances) {
    KAVLO_SERVICE_DATABASE(db);
    // Serves to read the clock: the loop below waits while the seconds read 51 or more, so a run
    // starting at 55 goes on in the next minute, and one at 50 has about ten seconds left for its
    // five registrations.
    auto owner = Owner(db);
    // The count is per minute of the database's clock: start well inside one.
    while (std::stoi(std::string(owner.Exec("SELECT extract(second FROM now())::int").Text(0, 0))) >
           50)
        std::this_thread::sleep_for(100ms);
    auto settings = db.Settings();
    settings.kosync.registrationsPerMinute = 3;
    // Both servers use the same database, which is the one place where they can share a count.
    KavloServer one(settings), two(settings);
    std::vector<int> statuses, codes;
    for (int i = 0; i < 5; ++i) {
        // Even numbers go to the first server and odd ones to the second. With a limit of 3, users
        // 0, 1 and 2 pass and user 3 is refused, although the second server had taken just one.
        // Separate counts would have let all five through, three on one server and two on the
        // other.
        KosyncClient client(i % 2 ? two.port() : one.port(), "user" + std::to_string(i),
                            Md5Hex("pw"));
        auto answer = client.Register();
        statuses.push_back(answer.status);
        codes.push_back(answer.Code());
    }
    EXPECT_EQ(statuses, (std::vector<int>{201, 201, 201, 429, 429}));
    EXPECT_EQ(codes[3], 2006);
    KosyncClient refused(one.port(), "user3", Md5Hex("pw"));
    EXPECT_EQ(refused.Auth().status, 401) << "a refused registration made no account";
}

// A catalogue story with one episode file of `pages` pages in the service's episode folder.
struct Catalogue {
    // Owns the folder, so the Catalogue has to live as long as a server that reads from it.
    test::TempDir files;
    // The partial MD5 of the file, which is the name a push gives for this episode.
    std::string documentId;

    // The file has to be written before it is hashed. The story goes in through the owner's
    // connection, and its "file" path is relative to the folder a test sets as bucketFolder.
    Catalogue(const test::ServiceDatabase& db, int pages) {
        std::filesystem::create_directories(files / "episodes");
        const auto file = files / "episodes" / "s1-1.pdf";
        test::WriteTestPdf(file, {pages, 5});
        documentId = *PartialMd5OfFile(file);
        PostgresDocumentStore owner(PostgresStoreOptions{db.ownerUrl});
        const DocumentMap episode{{"id", std::string("s1-e1")},
                                  {"index", int64_t{1}},
                                  {"file", std::string("episodes/s1-1.pdf")}};
        EXPECT_TRUE(owner
                        .Set("stories/s1", DocumentMap{{"name", std::string("Story s1")},
                                                       {"publish", true},
                                                       {"episodes", ValueList{Value(episode)}}})
                        .Ok());
    }
};

// Unlike test::Reader, it makes itself on the service when constructed and keeps its own
// connection.
struct Reader {
    std::string id, secret;
    httplib::Client http;
    explicit Reader(int port) : http("127.0.0.1", port) {
        auto made = http.Post("/v1/readers", "", "application/json");
        EXPECT_TRUE(made && made->status == 201);
        rapidjson::Document doc;
        doc.Parse(made->body.c_str());
        id = doc["id"].GetString();
        secret = doc["secret"].GetString();
    }
    httplib::Headers Auth() const { return {{"Authorization", "Bearer " + secret}}; }
    // Creates the reader's kosync account or gives it a new key; returns the status, or 0 without
    // an answer.
    int MakeAccount(const std::string& name, const std::string& key) {
        auto r = http.Put("/v1/readers/" + id + "/kosync", Auth(),
                          R"({"username":")" + name + R"(","key":")" + key + R"("})",
                          "application/json");
        return r ? r->status : 0;
    }
    // Gives "" for a reader that has written nothing, as the service answers 404 then.
    std::string Document() {
        auto r = http.Get("/v1/readers/" + id, Auth());
        return r && r->status == 200 ? r->body : "";
    }
    // Sends no If-Match, so it replaces the document whatever its version.
    void Write(const std::string& document) {
        auto r = http.Put("/v1/readers/" + id, Auth(), document, "application/json");
        EXPECT_TRUE(r && r->status == 204);
    }
};

// Fetches the document anew on each call, so a comparison sees the effect of the push just before
// it.
std::optional<ReaderPageProgress::Page> Page(Reader& reader) {
    return ReaderPageProgress::Find(reader.Document(), "s1", "s1-e1");
}

// Until the service's clock has passed `seconds` (a second-resolution timestamp).
void UntilAfter(PgConnection& db, int64_t seconds) {
    // A reading equal to `seconds` still waits, as timestamps within one second cannot be put in
    // order.
    while (std::stoll(std::string(
               db.Exec("SELECT extract(epoch FROM now())::bigint").Text(0, 0))) <= seconds)
        std::this_thread::sleep_for(20ms);
}

TEST(KosyncService, PositionsOnEpisodesMoveTheReadersFurthestPageBothWays) {
    KAVLO_SERVICE_DATABASE(db);
    // Built before the server, so the story is there when it starts, and destroyed after it, so
    // the files are not removed under a running server.
    Catalogue catalogue(db, 10);
    auto settings = db.Settings();
    settings.bucketFolder = catalogue.files.str();
    KavloServer server(settings);
    // The push below needs the server to know the episode's file, so the test stops here if it is
    // not ready within ten seconds.
    ASSERT_TRUE(server.WaitReady(10s));

    Reader reader(server.port());
    const std::string key = Md5Hex("the reader's password");
    EXPECT_EQ(reader.MakeAccount("dana", key), 200);
    EXPECT_EQ(reader.MakeAccount("dana", Md5Hex("a new one")), 200) << "a new key, same name";
    // Puts the first key back, because the client below logs in with it.
    EXPECT_EQ(reader.MakeAccount("dana", key), 200);
    Reader other(server.port());
    EXPECT_EQ(other.MakeAccount("dana", key), 409) << "another reader's name";
    KosyncClient koreader(server.port(), "dana", key);
    ASSERT_EQ(koreader.Auth().status, 200);
    // Registered through the kosync endpoint and so tied to no reader: its pushes on the same file
    // must not move anyone's page.
    KosyncClient loose(server.port(), "erin", Md5Hex("pw"));  // an account of its own
    ASSERT_EQ(loose.Register().status, 201);

    // Page 5 of 10 in KOReader is Kavlo's page index 4.
    auto pushed = koreader.Push(catalogue.documentId, 0.5, "5");
    ASSERT_EQ(pushed.status, 200) << pushed.body;
    EXPECT_EQ(Page(reader), (ReaderPageProgress::Page{4, 10}));
    EXPECT_NE(reader.Document().find(R"("id":"s1-e1","progress":0.5,"currentPage":4)"),
              std::string::npos);
    ASSERT_EQ(loose.Push(catalogue.documentId, 0.9, "9").status, 200);
    EXPECT_EQ(Page(reader), (ReaderPageProgress::Page{4, 10})) << "not the reader's account";

    // Going back in KOReader keeps Kavlo's furthest page, and a pull answers the push.
    ASSERT_EQ(koreader.Push(catalogue.documentId, 0.3, "3").status, 200);
    EXPECT_EQ(Page(reader), (ReaderPageProgress::Page{4, 10}));
    EXPECT_EQ(koreader.Pull(catalogue.documentId).Text("progress"), "3");
    const int64_t lastPush = koreader.Pull(catalogue.documentId).json["timestamp"].GetInt64();

    // Kavlo reads on to page index 7: KOReader's pull answers page 8 of 10.
    auto owner = Owner(db);
    // Without the wait the write below could fall in the same second as the push, and the pull
    // could not tell which is newer.
    UntilAfter(owner, lastPush);
    // Builds the new document from the current one, so the rest of the reader's data survives the
    // full replacement by Write.
    auto raised = ReaderPageProgress::Raise(reader.Document(), "s1", "s1-e1", {7, 10}, 1, 0);
    ASSERT_TRUE(raised);
    reader.Write(*raised);
    auto pulled = koreader.Pull(catalogue.documentId);
    // Index 7 is the eighth page, so the answer is 8 / 10 = 0.8 with progress "8", and the device
    // name shows that it comes from the document and not from a push.
    EXPECT_EQ(pulled.Number("percentage"), 0.8);
    EXPECT_EQ(pulled.Text("progress"), "8");
    EXPECT_EQ(pulled.Text("device"), "Kavlo");
    EXPECT_EQ(loose.Pull(catalogue.documentId).Text("progress"), "9") << "its own push";

    // The account can be read and removed with the reader's secret only.
    auto name = reader.http.Get("/v1/readers/" + reader.id + "/kosync", reader.Auth());
    ASSERT_TRUE(name);
    EXPECT_EQ(name->body, R"({"username":"dana"})");
    // The path names the first reader but the secret is the other's, so a valid secret alone is
    // not enough.
    auto refused = reader.http.Get("/v1/readers/" + reader.id + "/kosync", other.Auth());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    auto removed = reader.http.Delete("/v1/readers/" + reader.id + "/kosync", reader.Auth());
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 204);
    // Removing the account ends the access of a KOReader device that was already set up with it.
    EXPECT_EQ(koreader.Auth().status, 401);
}

}  // namespace
}  // namespace kavlo
