#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "platform/docstore/PostgresDocumentStore.h"
#include "support/PostgresServer.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;
using test::PostgresServer;

// A loopback port where the kernel completes connections and nothing ever answers.
class SilentListener {
  public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 16);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

int ClosedPort() {
    SilentListener listener;  // bound, then closed again: nothing listens there afterwards
    return listener.port();
}

std::string DatabaseOf(const std::string& url) {
    std::smatch m;
    std::regex_search(url, m, std::regex(R"(/([^/?]+)\?)"));
    return m[1];
}

TEST(PostgresDocumentStore, ServerDownFailsAtOnceWithTheStoresText) {
    PostgresDocumentStore store({.connection = "postgresql://kavlo:hunter2secret@127.0.0.1:" +
                                               std::to_string(ClosedPort()) + "/catalogue"});
    const auto start = std::chrono::steady_clock::now();
    auto result = store.Get("stories/s1");
    EXPECT_EQ(result.status, TaskStatus::Faulted);
    EXPECT_EQ(result.error.code, StoreErrorCode::Unavailable);
    EXPECT_NE(result.ExceptionText().find("Connection refused"), std::string::npos)
        << result.ExceptionText();
    EXPECT_EQ(result.ExceptionText().find("hunter2secret"), std::string::npos);
    EXPECT_EQ(result.ExceptionText().find('\n'), std::string::npos) << "one line";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(store.Describe().find("hunter2secret"), std::string::npos) << store.Describe();
    EXPECT_NE(store.Describe().find("kavlo@127.0.0.1"), std::string::npos) << store.Describe();
    std::string why;
    EXPECT_FALSE(store.CheckAvailable(why));
    EXPECT_EQ(store.Set("stories/..", {}).error.code, StoreErrorCode::InvalidPath);
}

TEST(PostgresDocumentStore, ASilentServerTimesOutInsteadOfHanging) {
    SilentListener silent;
    PostgresDocumentStore store({.connection = "postgresql://kavlo@127.0.0.1:" +
                                               std::to_string(silent.port()) + "/catalogue",
                                 .connectTimeout = 2s});
    const auto start = std::chrono::steady_clock::now();
    auto result = store.List("stories");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.error.code, StoreErrorCode::Unavailable) << result.ExceptionText();
    EXPECT_NE(result.ExceptionText().find("timeout"), std::string::npos) << result.ExceptionText();
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 8s);
}

TEST(PostgresDocumentStore, WrongPasswordIsReportedWithoutThePassword) {
    KAVLO_REQUIRE_POSTGRES();
    auto& server = PostgresServer::Shared();
    const std::string base = "postgresql://" + server.user() +
                             "@127.0.0.1:" + std::to_string(server.port()) + "/postgres";
    const std::string inUrl = "postgresql://" + server.user() +
                              ":Wr0ngPassw0rd@127.0.0.1:" + std::to_string(server.port()) +
                              "/postgres";
    PostgresDocumentStore fromUrl({.connection = inUrl});
    PostgresDocumentStore fromSetting({.connection = base, .password = "S3ttingSecret"});
    for (auto* store : {&fromUrl, &fromSetting}) {
        auto result = store->Set("stories/s1", {{"a", 1}});
        EXPECT_EQ(result.error.code, StoreErrorCode::Unavailable);
        EXPECT_NE(result.ExceptionText().find("password authentication failed"), std::string::npos)
            << result.ExceptionText();
        for (const char* secret : {"Wr0ngPassw0rd", "S3ttingSecret"}) {
            EXPECT_EQ(result.ExceptionText().find(secret), std::string::npos);
            EXPECT_EQ(store->Describe().find(secret), std::string::npos);
        }
    }
    PostgresDocumentStore right({.connection = base, .password = server.password()});
    EXPECT_TRUE(right.Set("stories/s1", {{"a", 1}}).Ok()) << "the password from the settings";
}

TEST(PostgresDocumentStore, ScrubsEveryFormOfPassword) {
    PostgresDocumentStore store(
        {.connection = "host=db password='se cret' user=kavlo", .password = "other-pass"});
    EXPECT_EQ(store.Scrub("failed for se cret and other-pass\nagain"),
              "failed for *** and *** again");
    EXPECT_EQ(store.Scrub("bad option near password=abc&x=1 or password = 'q\\'r' end"),
              "bad option near password=***&x=1 or password=*** end");
    EXPECT_EQ(store.Scrub("invalid URI postgresql://me:pa%40ss@host/db"),
              "invalid URI postgresql://me:***@host/db");
    // A connection string libpq cannot read still keeps its password out of the error.
    PostgresDocumentStore broken({.connection = "postgresql://me:Zz9secret@[::1/db?bad"});
    auto result = broken.Get("stories/s1");
    EXPECT_EQ(result.status, TaskStatus::Faulted);
    EXPECT_EQ(result.ExceptionText().find("Zz9secret"), std::string::npos)
        << result.ExceptionText();
    EXPECT_EQ(broken.Describe().find("Zz9secret"), std::string::npos);
}

TEST(PostgresDocumentStore, ReconnectsAfterTheConnectionIsLost) {
    KAVLO_REQUIRE_POSTGRES();
    auto& server = PostgresServer::Shared();
    const std::string url = server.CreateDatabase("reconnect");
    ASSERT_FALSE(url.empty());
    PostgresDocumentStore store({.connection = url});
    ASSERT_TRUE(store.Set("stories/s1", {{"a", 1}}).Ok());

    const std::string ended = server.Execute(
        "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
        " WHERE application_name = 'kavlo' AND datname = '" +
        DatabaseOf(url) + "'");
    EXPECT_EQ(ended, "1");
    auto afterLoss = store.Get("stories/s1");
    ASSERT_TRUE(afterLoss.Ok()) << afterLoss.ExceptionText();
    EXPECT_EQ(afterLoss.value.fields.At("a").AsInteger(), 1);
}

TEST(PostgresDocumentStore, ARequestWaitingOnALockEndsAtItsTimeLimit) {
    KAVLO_REQUIRE_POSTGRES();
    auto& server = PostgresServer::Shared();
    const std::string url = server.CreateDatabase("locked");
    ASSERT_FALSE(url.empty());
    PostgresDocumentStore store({.connection = url, .requestTimeout = 500ms});
    ASSERT_TRUE(store.Set("home/grid", {{"stories", ValueList{}}}).Ok());

    PGconn* holder = PQconnectdb(url.c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    PQclear(PQexec(holder, "BEGIN"));
    PQclear(PQexec(holder, "SELECT * FROM kavlo_documents FOR UPDATE"));

    const auto start = std::chrono::steady_clock::now();
    auto blocked = store.Update("home/grid", {{"stories", ValueList{Value("a")}}});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(blocked.error.code, StoreErrorCode::Timeout) << blocked.ExceptionText();
    EXPECT_NE(blocked.ExceptionText().find("statement timeout"), std::string::npos)
        << blocked.ExceptionText();
    EXPECT_LT(waited, 3s);

    PQclear(PQexec(holder, "ROLLBACK"));
    PQfinish(holder);
    ASSERT_TRUE(store.Update("home/grid", {{"stories", ValueList{Value("b")}}}).Ok())
        << "the same connection goes on after the failed transaction";
    EXPECT_EQ(store.Get("home/grid").value.fields.At("stories").AsList()[0].AsText(), "b");
}

}  // namespace
}  // namespace kavlo
