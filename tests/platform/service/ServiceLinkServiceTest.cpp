/*
 * Checks short links that are made and resolved through a KavloServer over HTTP. Two link services
 * with separate clients play two machines: the first creates a link, and the second resolves it,
 * once on request and once as an incoming link passed to its handlers. The second test points a
 * client at a port without a service and expects both operations to report the failure in their
 * results.
 */
#include <gtest/gtest.h>

#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/links/ServiceLinkService.h"
#include "platform/net/ServiceClient.h"
#include "platform/tasks/TaskSystem.h"
#include "support/ServiceFixture.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<ServiceClient> Client(int port) {
    ServiceClient::Options options;
    options.baseUrl = "http://127.0.0.1:" + std::to_string(port);
    return std::make_unique<ServiceClient>(options);
}

TEST(ServiceLinkService, ALinkMadeOnOneMachineResolvesOnAnother) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    test::TempDir dir;
    SqliteDocumentStore unused({.file = dir / "unused.sqlite"});
    TaskSystem tasks(2);
    // The prefix ends with a slash here but has none in the components below; link creation must
    // accept the pair as the same domain.
    ServiceLinkService first(Client(server.port()), unused, tasks, "https://kavlo.link.example/");
    ServiceLinkService second(Client(server.port()), unused, tasks, "https://kavlo.link.example/");

    DynamicLinkComponents c;
    c.link = "https://kavlo.example/?story=abc";
    c.domainUriPrefix = "https://kavlo.link.example";
    c.socialMetaTagParameters = {"Title", "Read complete novel", "not a url"};
    const ShortLinkResult made = first.CreateShortLinkNow(c, {});
    ASSERT_EQ(made.status, TaskStatus::Completed) << made.error;
    EXPECT_EQ(made.warnings.size(), 1u);  // the picture that is not a URL is left out

    auto resolved = second.ResolveNow(made.url);
    ASSERT_TRUE(resolved.Ok()) << resolved.error.message;
    EXPECT_EQ(resolved.value, "https://kavlo.example/?story=abc");

    // An incoming short link reaches the handlers as its deep link.
    std::vector<std::string> received;
    second.AddLinkReceivedHandler([&](const std::string& url) { received.push_back(url); });
    second.ReceiveLink(made.url);
    // No driver runs here, so the test drains the main queue itself. It polls for at most 200
    // times 10 ms, about 2 s, and stops as soon as the link arrives.
    for (int i = 0; i < 200 && received.empty(); ++i) {
        tasks.DrainMain();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(received, std::vector<std::string>{"https://kavlo.example/?story=abc"});

    // The service answered that it does not know this code, which is NotFound; the same link
    // without a service gives Unavailable in the next test.
    EXPECT_EQ(second.ResolveNow("https://kavlo.link.example/AAAAAAAA").error.code,
              StoreErrorCode::NotFound);
    // Only the link changes from the components accepted above, so the 400 is due to the ftp
    // address.
    c.link = "ftp://x.example/";
    const ShortLinkResult refused = first.CreateShortLinkNow(c, {});
    EXPECT_EQ(refused.status, TaskStatus::Faulted);
    EXPECT_NE(refused.error.find("400"), std::string::npos) << refused.error;
}

TEST(ServiceLinkService, AnUnreachableServiceFaults) {
    test::TempDir dir;
    SqliteDocumentStore unused({.file = dir / "unused.sqlite"});
    TaskSystem tasks(1);
    ServiceClient::Options options;
    // The test relies on nothing listening on port 1 of this machine.
    options.baseUrl = "http://127.0.0.1:1";
    ServiceLinkService links(std::make_unique<ServiceClient>(options), unused, tasks,
                             "https://kavlo.link.example");
    DynamicLinkComponents c;
    c.link = "https://kavlo.example/?story=abc";
    c.domainUriPrefix = "https://kavlo.link.example";
    const ShortLinkResult made = links.CreateShortLinkNow(c, {});
    EXPECT_EQ(made.status, TaskStatus::Faulted);
    EXPECT_NE(made.error.find("cannot be reached"), std::string::npos) << made.error;
    EXPECT_EQ(links.ResolveNow("https://kavlo.link.example/AAAAAAAA").error.code,
              StoreErrorCode::Unavailable);
}

}  // namespace
}  // namespace kavlo
