// The catalogue kept from an earlier visit, shown while the service cannot be reached: the home
// screen says so in a quiet bar whose Retry reads the service's own catalogue again.
#include <gtest/gtest.h>

#include "app/desktop/DesktopRun.h"
#include "app/desktop/ServiceCatalogue.h"
#include "app/ui/StoryListViewer.h"
#include "platform/ui/Button.h"
#include "server/KavloServer.h"
#include "support/ServiceFixture.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;
using test::DesktopRun;

// One run of the app on the service at `port`, keeping its answers in `kept`.
struct ServiceRun {
    DesktopRun run;
    std::unique_ptr<ServiceDocumentStore> store;

    ServiceRun(int port, const std::filesystem::path& kept)
        : store(test::ServiceStore(port, kept)) {
        run.p.services.documents = store.get();
    }
    ~ServiceRun() {
        run.Settle();
        run.p.services.documents = run.catalogue.store.get();
    }
    HomeScreen& home() const { return run.home(); }
};

TEST(KeptCatalogue, TheHomeScreenSaysItShowsTheKeptCopyAndRetryReadsTheServiceAgain) {
    KAVLO_SERVICE_DATABASE(db);
    test::TempDir kept;
    int port = 0;
    {
        auto server = std::make_unique<KavloServer>(db.Settings());
        ASSERT_TRUE(server->WaitReady(10s));
        port = server->port();
        ServiceRun first(port, kept.path());
        first.run.catalogue.Story("s1");
        first.run.catalogue.Section("new", Value(int64_t{1}), {"s1"});
        ASSERT_NO_FATAL_FAILURE(test::CopyCatalogue(*first.run.catalogue.store, db.ownerUrl));
        first.run.Start();
        ASSERT_EQ(first.home().list.size(), 1u);
        EXPECT_FALSE(first.home().keptCopyBar->activeSelf()) << "the service's own catalogue";
    }

    // The service is away: the next run opens with the kept copy and says so.
    ServiceRun second(port, kept.path());
    second.run.Start();
    ASSERT_EQ(second.home().list.size(), 1u) << "the kept sections";
    SceneObject& bar = *second.home().keptCopyBar;
    EXPECT_TRUE(bar.activeInHierarchy());
    EXPECT_EQ(bar.parent()->LiveChildren().front(), &bar) << "above the sections";
    EXPECT_FALSE(second.home().offlineMessage->activeSelf()) << "there is a catalogue to show";

    // Retry while it is still away: still the kept copy.
    Button& retry = *bar.FindChild("RetryButton")->GetComponent<Button>();
    retry.Click();
    second.run.Settle();
    EXPECT_TRUE(bar.activeSelf());
    EXPECT_EQ(second.home().list.size(), 1u);

    // Back at its address: Retry reads its catalogue and the bar goes.
    ServerSettings settings = db.Settings();
    settings.http.port = port;
    KavloServer again(settings);
    ASSERT_TRUE(again.WaitReady(10s));
    retry.Click();
    second.run.Settle();
    second.run.Frames(1);
    EXPECT_FALSE(bar.activeSelf());
    ASSERT_EQ(second.home().list.size(), 1u);
    EXPECT_EQ(second.home().list[0]->GetComponent<StoryListViewer>()->storyItems.size(), 1u);
}

}  // namespace
}  // namespace kavlo
