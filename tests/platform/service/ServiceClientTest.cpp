/*
 * Runs ServiceClient against a local test server and holds it to two promises: an oversized answer
 * is thrown away whole, and destroying the client ends a request in flight. In both cases Send
 * still returns, with a response that is not Reached and an error text that tells why.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/net/ServiceClient.h"
#include "support/TestHttpServer.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

TEST(ServiceClient, AnAnswerPastItsBoundIsNotKept) {
    test::TestHttpServer server;
    server.ServeBody("/small", std::string(1000, 'a'), "application/json");
    server.ServeBody("/big", std::string(200000, 'b'), "application/json");
    server.Set("/big-unannounced", {200,
                                    std::string(200000, 'c'),
                                    {},
                                    "application/json",
                                    std::nullopt,
                                    std::nullopt,
                                    16384,
                                    0ms,
                                    false});
    // The last value is the bound in bytes that the error text repeats: 1000 bytes pass, while
    // 200000 leave an empty body, not the first 100000.
    ServiceClient client({server.BaseUrl(), 5000ms, 15000ms, 100000});
    EXPECT_EQ(client.Send("GET", "/small").body.size(), 1000u);
    for (const char* path : {"/big", "/big-unannounced"}) {
        const ServiceResponse r = client.Send("GET", path);
        EXPECT_FALSE(r.Reached()) << path;
        EXPECT_TRUE(r.body.empty()) << path;
        EXPECT_NE(r.error.find("longer than 100000 bytes"), std::string::npos) << r.error;
    }
}

TEST(ServiceClient, DestroyingItCancelsARequestThatHangs) {
    test::TestHttpServer server;
    test::TestHttpServer::Route hang;
    hang.body = "{}";
    hang.stallAfter = 0;
    server.Set("/hang", hang);
    auto client =
        std::make_unique<ServiceClient>(ServiceClient::Options{server.BaseUrl(), 5000ms, 60000ms});
    // Send blocks, so it runs on its own thread. The loop below waits until the server has counted
    // the request, so that reset meets one under way.
    auto pending = std::async(std::launch::async, [&] { return client->Send("GET", "/hang"); });
    while (server.RequestCount("/hang") == 0) std::this_thread::sleep_for(5ms);
    const auto start = std::chrono::steady_clock::now();
    client.reset();  // waits for the request, which gives up
    const auto took = std::chrono::steady_clock::now() - start;
    const ServiceResponse r = pending.get();
    EXPECT_FALSE(r.Reached());
    EXPECT_EQ(r.error, "The request was cancelled");
    // Far below the 5000ms and 60000ms given to the client, so neither limit running out can
    // explain the end.
    EXPECT_LT(took, 3s) << "the request was cancelled, not waited out";
    server.ReleaseStalls();
}

}  // namespace
}  // namespace kavlo
