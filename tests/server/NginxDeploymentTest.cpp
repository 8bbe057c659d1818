/*
 * Tests the service as deployed: two KavloServer instances over one database, with nginx in front
 * of them ending TLS. Deployment seeds the catalogue, starts both instances and waits until they
 * are ready; the macro then starts nginx with their ports. ApiClient sends requests with libcurl
 * under the API's host name, and a transport failure shows as status 0, so it can't be mistaken
 * for an answer. The tests cover large and compressed bodies, the loss of one instance under load,
 * and reads while the database is halted.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/docstore/PostgresDocumentStore.h"
#include "server/ServiceReader.h"
#include "support/NginxProxy.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

struct Answer {
    int status = 0;                              // 0: no answer (a transport error)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// A client of the deployment's API name over TLS, trusting nginx's own certificate only.
class ApiClient {
  public:
    ApiClient(const test::NginxProxy& proxy)
        : curl_(curl_easy_init()),
          base_("https://" + std::string(test::NginxProxy::ApiHost) + ":" +
                std::to_string(proxy.tlsPort())),
          resolve_(curl_slist_append(nullptr, (std::string(test::NginxProxy::ApiHost) + ":" +
                                               std::to_string(proxy.tlsPort()) + ":127.0.0.1")
                                                  .c_str())),
          certificate_(proxy.certificateFile().string()) {}
    // The resolve list is used by reference, so it is freed here and not after each request.
    ~ApiClient() {
        curl_slist_free_all(resolve_);
        curl_easy_cleanup(curl_);
    }

    Answer Send(const std::string& method, const std::string& path,
                const std::vector<std::string>& headers = {}, const std::string& body = "") {
        Answer answer;
        // Clears the options of the previous request, such as its body or NOBODY, but keeps open
        // connections for reuse.
        curl_easy_reset(curl_);
        curl_easy_setopt(curl_, CURLOPT_URL, (base_ + path).c_str());
        curl_easy_setopt(curl_, CURLOPT_RESOLVE, resolve_);
        curl_easy_setopt(curl_, CURLOPT_CAINFO, certificate_.c_str());
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
        // This changes only the method word that is sent, not how curl treats the exchange. HEAD
        // therefore needs NOBODY as well, or curl would wait for a body that never comes.
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (method == "HEAD") curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
        // POST and PUT set the body even when it is empty, so that a length of 0 is sent with
        // them.
        if (!body.empty() || method == "POST" || method == "PUT") {
            // curl keeps the pointer and doesn't copy the bytes; `body` outlives the transfer
            // because the call below blocks. The explicit size allows zero bytes inside it.
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        }
        curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
        // Appending returns the head of the list, which has to be kept for the next call and for
        // freeing.
        for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &ApiClient::Body);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer.body);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &ApiClient::Header);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &answer.headers);
        // An HTTP error such as 503 still counts as CURLE_OK here, so its status is recorded.
        // Timeouts, refused connections and certificate errors leave it at 0.
        if (curl_easy_perform(curl_) == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
            answer.status = static_cast<int>(status);
        }
        curl_slist_free_all(list);
        return answer;
    }

  private:
    // May be called several times for one answer, so it appends. Returning anything but the full
    // size would make curl abort the transfer.
    static size_t Body(char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }
    // curl calls this once for each header line. "Retry-After: 1\r\n" is stored as "retry-after"
    // with the value "1". The status line and the closing blank line have no colon and are
    // skipped, and a repeated header keeps its last value.
    static size_t Header(char* data, size_t size, size_t count, void* out) {
        std::string line(data, size * count);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // If only blanks and line ends are left, the search gives npos, npos + 1 is 0, and the
            // value is erased to "".
            value.erase(value.find_last_not_of("\r\n ") + 1);
            (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
        }
        return size * count;
    }

    // One handle for all requests of this client, so a client belongs to one thread at a time.
    CURL* curl_;
    const std::string base_;
    curl_slist* resolve_;
    const std::string certificate_;
};

using test::Member;
using test::Reader;

// Creates a reader and returns its credentials. EXPECT is used because ASSERT can't return from a
// function with a result, so a caller may have to check the id itself.
Reader Make(ApiClient& api) {
    auto made = api.Send("POST", "/v1/readers");
    EXPECT_EQ(made.status, 201) << made.body;
    return {Member(made.body, "id"), Member(made.body, "secret")};
}

// Two instances behind the documented nginx, over one migrated database with a small catalogue.
struct Deployment {
    // The order of the members matters: they are destroyed from last to first, so nginx goes
    // before the instances and the instances before the database.
    test::ServiceDatabase db;
    std::unique_ptr<KavloServer> one, two;
    test::NginxProxy nginx;

    // Stores s0 to s29 with the owner's connection. An ASSERT leaves only this function, so the
    // caller has to look for fatal failures.
    void SeedCatalogue() {
        PostgresDocumentStore store({db.ownerUrl});
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(store
                            .Set("stories/s" + std::to_string(i),
                                 DocumentMap{{"name", "Story number " + std::to_string(i)}})
                            .Ok());
    }
    void Start() {
        ASSERT_NO_FATAL_FAILURE(SeedCatalogue());
        auto settings = db.Settings();
        // nginx reaches the instances from loopback, so this makes them believe the client address
        // it forwards.
        settings.http.trustedProxies = {"127.0.0.1"};
        one = std::make_unique<KavloServer>(settings);
        two = std::make_unique<KavloServer>(settings);
        // Both must be ready before nginx starts, or early requests could fail for reasons the
        // tests are not about.
        ASSERT_TRUE(one->WaitReady(std::chrono::seconds(10)));
        ASSERT_TRUE(two->WaitReady(std::chrono::seconds(10)));
    }
};

// A macro and not a function, so that a failed ASSERT leaves the test itself. It declares two
// variables, `d` and its database, and the braces fill Deployment in member order. nginx comes
// last because it needs the ports of the running instances.
#define KAVLO_DEPLOYMENT(d)                               \
    KAVLO_SERVICE_DATABASE(d##Db);                        \
    Deployment d{std::move(d##Db), nullptr, nullptr, {}}; \
    ASSERT_NO_FATAL_FAILURE(d.Start());                   \
    KAVLO_START_NGINX(d.nginx, (std::vector<int>{d.one->port(), d.two->port()}))

TEST(NginxDeployment, AFiveMegabyteProfileSyncsAndJsonIsCompressed) {
    KAVLO_DEPLOYMENT(d);
    ApiClient api(d.nginx);
    const Reader reader = Make(api);
    ASSERT_FALSE(reader.id.empty());
    std::string profile = "{\"wishlish\":[";
    // Adds entries until the text reaches 5 << 20 = 5242880 bytes, so the finished profile is
    // slightly larger than 5 MiB. Only the first entry goes without a comma.
    for (int i = 0; profile.size() < (5u << 20); ++i)
        profile += (i ? ",\"" : "\"") + std::string("story-") + std::to_string(i) + "\"";
    profile += "]}";
    EXPECT_EQ(api.Send("PUT", "/v1/readers/" + reader.id, {reader.Auth()}, profile).status, 204);
    auto back = api.Send("GET", "/v1/readers/" + reader.id, {reader.Auth()});
    EXPECT_EQ(back.status, 200);
    // EXPECT_EQ would print both texts on a mismatch, so the sizes are reported instead of 5 MB of
    // JSON.
    EXPECT_TRUE(back.body == profile) << "got " << back.body.size() << " bytes back";

    // The header is set by hand, so curl doesn't unpack the answer and body.size() is the
    // compressed size compared below.
    auto list = api.Send("GET", "/v1/collections/stories", {"Accept-Encoding: gzip"});
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.headers["content-encoding"], "gzip");
    auto plain = api.Send("GET", "/v1/collections/stories");
    EXPECT_EQ(plain.headers.count("content-encoding"), 0u);
    EXPECT_NE(plain.body.find("Story number 29"), std::string::npos);
    EXPECT_LT(list.body.size(), plain.body.size());
}

// Six clients read without pause while one instance is destroyed. Each answer is checked for
// content as well as status, so mixing up two readers would also show.
TEST(NginxDeployment, ReadersReadAtOnceAndOneInstanceDiesWithoutAClientError) {
    KAVLO_DEPLOYMENT(d);
    constexpr int Clients = 6;
    std::vector<Reader> readers;
    {
        // In a scope of its own, so this client's connections are closed before the load starts.
        ApiClient api(d.nginx);
        for (int i = 0; i < Clients; ++i) {
            readers.push_back(Make(api));
            ASSERT_EQ(api.Send("PUT", "/v1/readers/" + readers.back().id, {readers.back().Auth()},
                               "{\"wishlish\":[\"s" + std::to_string(i) + "\"]}")
                          .status,
                      204);
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, afterKill{0};
    std::atomic<bool> killed{false};
    std::atomic<int> failed{0};
    // One list per thread, so no lock is needed; the main thread reads them after the joins.
    std::vector<std::string> failures[Clients];
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c)
        clients.emplace_back([&, c] {
            // A curl handle must not be used by two threads at once, so each makes its own client.
            ApiClient api(d.nginx);
            const Reader& me = readers[c];
            const std::string mine = "{\"wishlish\":[\"s" + std::to_string(c) + "\"]}";
            for (int i = 0; !stop; ++i) {
                // Even rounds read the reader's own profile, odd ones a story; the remainder keeps
                // the story number within the 30 that were seeded.
                const bool reading = i % 2 == 0;
                auto r = reading
                             ? api.Send("GET", "/v1/readers/" + me.id, {me.Auth()})
                             : api.Send("GET", "/v1/documents/stories/s" + std::to_string(i % 30));
                if (r.status != 200 || (reading && r.body != mine)) {
                    ++failed;
                    failures[c].push_back((reading ? "reader " : "story ") +
                                          std::to_string(r.status) + " " + r.body.substr(0, 80));
                }
                ++answered;
                if (killed) ++afterKill;
            }
        });
    // Also gives up after 1000 failures, so a broken deployment ends in a report and not an
    // endless wait.
    auto waitFor = [&](std::atomic<int>& count, int atLeast) {
        while (count < atLeast && failed < 1000) std::this_thread::yield();
    };
    waitFor(answered, 300);
    d.one.reset();  // one instance gone under load
    // Set once the instance is fully gone, so the next 300 answers are, but for those in flight,
    // served by the one left.
    killed = true;
    waitFor(afterKill, 300);
    stop = true;
    // The threads use the deployment and the failure lists, so they must end before the lists are
    // read.
    for (auto& t : clients) t.join();
    for (int c = 0; c < Clients; ++c)
        EXPECT_TRUE(failures[c].empty())
            << failures[c].size() << " failed, first: " << failures[c][0];
}

TEST(NginxDeployment, WhileTheDatabaseIsAwayReadDocumentsAreStillAnswered) {
    KAVLO_DEPLOYMENT(d);
    ApiClient api(d.nginx);
    // Read through both instances (nginx alternates between them).
    for (int i = 0; i < 4; ++i) ASSERT_EQ(api.Send("GET", "/v1/documents/stories/s1").status, 200);
    // The database server is shared between tests, so it has to be resumed before anything here
    // may end the test.
    auto& pg = test::PostgresServer::Shared();
    pg.Halt();
    // Both answers are taken during the outage but checked after Resume. The first document was
    // read before and must still be served; the second was not, so 503 is the honest answer.
    auto kept = api.Send("GET", "/v1/documents/stories/s1");
    auto never = api.Send("GET", "/v1/documents/stories/never-read");
    std::string why;
    ASSERT_TRUE(pg.Resume(why)) << why;
    EXPECT_EQ(kept.status, 200);
    EXPECT_NE(kept.body.find("Story number 1"), std::string::npos);
    EXPECT_EQ(never.status, 503);
    // Tells the client that the failure is temporary and when to try again.
    EXPECT_EQ(never.headers["retry-after"], "1");
}

}  // namespace
}  // namespace kavlo
