#include <gtest/gtest.h>

#include "ManagerPlatform.h"
#include "app/managers/DynamicLinksManager.h"
#include "app/managers/NotificationManager.h"

namespace kavlo {
namespace {

using test::Event;
using test::LoggedEvent;
using test::ManagerPlatform;

TEST(DynamicLinksManager, AReceivedLinkMakesTheValueOfItsFirstParameterThePendingStory) {
    ManagerPlatform p;
    DynamicLinksManager& links = *DynamicLinksManager::Instance();
    const std::string before = "earlier";
    struct Case {
        std::string url;
        std::string storyId;  // "" when the pending story stays as it was
    };
    const std::vector<Case> cases = {
        {"https://read.example/s?story=abc", "abc"},
        {"https://read.example/s?story=abc&x=1", "abc"},
        {"https://read.example/s?story=", ""},
        {"https://read.example/s?story", ""},
        {"https://read.example/s", ""},
        {"https://read.example/s?", ""},
        {"https://read.example/s?story=a=b", "a"},
        {"https://read.example/s?story=caf%C3%A9%20x", "caf%C3%A9%20x"},
        {"https://read.example/s?story=a+b", "a+b"},
        // The first parameter's value, whatever its name, as long as no later one is "story".
        {"https://read.example/s?x=1", "1"},
        {"https://read.example/s?x=1&y=2", "1"},
        // A later "story" parameter wins over a first parameter of another name: a web link with
        // a query of its own, joined by "&" or (as "?story=" is appended) by a second "?".
        {"https://read.example/s?ref=mail&story=abc", "abc"},
        {"https://play.android-store.example/store/apps/details?id=zod.idorir.kavlo?story=abc",
         "abc"},
        {"https://read.example/s?ref=mail&story=", ""},
        {"https://read.example/s?story=abc&story=def", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        NotificationManager::storyID = before;
        LogRecorder log;
        links.OnDynamicLink(c.url);
        EXPECT_EQ(NotificationManager::storyID, c.storyId.empty() ? before : c.storyId);
        EXPECT_EQ(log.Texts(LogLevel::Info),
                  (std::vector<std::string>{"Received dynamic link " + c.url, c.storyId}));
        EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    }
    std::vector<LoggedEvent> expected;
    for (const auto& c : cases)
        if (!c.storyId.empty()) expected.push_back(Event("deeplink_story", c.storyId, "start"));
    EXPECT_EQ(test::WithoutTime(p.Events()), expected);
}

TEST(DynamicLinksManager, AStoryIdThatCannotNameADocumentIsRefused) {
    ManagerPlatform p;
    DynamicLinksManager& links = *DynamicLinksManager::Instance();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://read.example/s?story=a/b", "a/b"},
        {"https://read.example/s?story=../settings", "../settings"},
        {"https://read.example/s?story=..", ".."},
        {"https://read.example/s?story=.", "."},
        {"https://read.example/s?story=a\nb", "a\\x0ab"},
        {"https://read.example/s?story=a\x7f", "a\\x7f"},
        {std::string("https://read.example/s?story=a\0b", 32), "a\\x00b"},
    };
    for (const auto& [url, shown] : cases) {
        SCOPED_TRACE(url);
        NotificationManager::storyID = "earlier";
        LogRecorder log;
        links.OnDynamicLink(url);
        EXPECT_EQ(NotificationManager::storyID, "earlier");
        EXPECT_EQ(log.Texts(LogLevel::Error),
                  std::vector<std::string>{"The link names no story that can be opened: " + shown});
    }
    EXPECT_TRUE(p.Events().empty());
    // Names that merely look odd are still identifiers.
    for (const std::string id : {"...", ".a", "a.", "a%2Fb", "a\\b"}) {
        EXPECT_TRUE(DynamicLinksManager::IsDocumentId(id)) << id;
    }
}

}  // namespace
}  // namespace kavlo
