/*
 * Takes the reader profile through its life: a new one, saved reading progress, the order of
 * stories, the wish list, restarts and the document form. Tests of arithmetic and order mostly
 * work on a User directly, while those about the stored text go through ReaderProfile, whose
 * changes end up as JSON under Const::PrefsKey. Reload closes the circle by reading that text back
 * through UserLoader. Times are lost on that way, so after a restart the order of stories rests on
 * their place in the list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "ProfileFixture.h"
#include "app/classes/ReaderProfile.h"
#include "app/classes/User.h"
#include "app/classes/UserLoader.h"
#include "app/util/Const.h"
#include "platform/log/Log.h"

namespace kavlo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Times are written as {} even though lastOpen holds the current time, so the text does not depend
// on the clock and can be compared whole. The order of the properties is part of the expectation.
const std::string kNewAndroid =
    R"({"name":"","id":"","email":"","platform":"android","token":"","firstOpen":{},)"
    R"("lastOpen":{},"wishlish":[],"stories":[]})";

class UserTest : public test::ProfileFixture {
  protected:
    // The default tells a key that was never written from one that holds an empty text.
    std::string Stored() const { return prefs->GetString(Const::PrefsKey, "<absent>"); }

    // The profile as the app finds it after a restart.
    User Reload() {
        // The restart comes first so that the text is read from the preferences as they were
        // stored. A profile must have been stored before: with none, the outcome would be New and
        // the check below would fail.
        Restart();
        auto result = UserLoader::Load(prefs->GetString(Const::PrefsKey), services);
        EXPECT_EQ(result.outcome, UserLoader::Result::Outcome::Loaded);
        return std::move(result.user);
    }
};

TEST_F(UserTest, NewProfile) {
    const Timestamp before = Timestamp::Now();
    User user(services);
    EXPECT_EQ(user.name, "");
    EXPECT_EQ(user.id, "");
    EXPECT_EQ(user.email, "");
    EXPECT_EQ(user.token, "");
    EXPECT_EQ(user.platform, "android");
    EXPECT_EQ(user.firstOpen, Timestamp{});
    EXPECT_GE(user.lastOpen, before);
    EXPECT_LE(user.lastOpen, Timestamp::Now());
    EXPECT_THAT(user.wishlish, IsEmpty());
    EXPECT_THAT(user.GetStoriesIDList(), IsEmpty());
    EXPECT_EQ(user.GetStory("s1"), nullptr);
    // An unknown episode gives page 0, the same as an episode saved at its first page, so the
    // caller cannot tell the two apart by GetPage.
    EXPECT_EQ(user.GetPage("s1", "e1"), 0);
    EXPECT_EQ(user.GetEpisodeProgress("s1", "e1"), 0.0f);
    EXPECT_EQ(user.GetStoryProgress("s1"), 0.0f);
    EXPECT_EQ(user.ToJson(), kNewAndroid);
    EXPECT_EQ(Stored(), "<absent>") << "construction stores nothing";

    app->SetPlatform(DevicePlatform::IPhone);
    EXPECT_EQ(User(services).platform, "ios");
}

TEST_F(UserTest, ExampleSequenceStoresExactJson) {
    struct Save {
        const char* story;
        const char* episode;
        int32_t page;
        int32_t total;
        const char* json;
    };
    const std::string head =
        R"({"name":"","id":"","email":"","platform":"android","token":"","firstOpen":{},)"
        R"("lastOpen":{},"wishlish":[],"stories":)";
    // Pages count from 0, so page 4 of 10 is (4 + 1) / 10 = 0.5. A story's progress is the sum
    // over its episodes and may pass 1: 0.5 + 1.0 = 1.5. Going back to page 2 makes e1 0.3 and the
    // sum 1.3. Saving s2 then puts it ahead of s1.
    const Save saves[] = {
        {"s1", "e1", 4, 10,
         R"([{"id":"s1","progress":0.5,"readTime":{},"episodes":[)"
         R"({"id":"e1","progress":0.5,"currentPage":4,"totalPages":10}]}]})"},
        {"s1", "e2", 9, 10,
         R"([{"id":"s1","progress":1.5,"readTime":{},"episodes":[)"
         R"({"id":"e1","progress":0.5,"currentPage":4,"totalPages":10},)"
         R"({"id":"e2","progress":1.0,"currentPage":9,"totalPages":10}]}]})"},
        {"s1", "e1", 2, 10,
         R"([{"id":"s1","progress":1.3,"readTime":{},"episodes":[)"
         R"({"id":"e1","progress":0.3,"currentPage":2,"totalPages":10},)"
         R"({"id":"e2","progress":1.0,"currentPage":9,"totalPages":10}]}]})"},
        {"s2", "x", 0, 1,
         R"([{"id":"s2","progress":1.0,"readTime":{},"episodes":[)"
         R"({"id":"x","progress":1.0,"currentPage":0,"totalPages":1}]},)"
         R"({"id":"s1","progress":1.3,"readTime":{},"episodes":[)"
         R"({"id":"e1","progress":0.3,"currentPage":2,"totalPages":10},)"
         R"({"id":"e2","progress":1.0,"currentPage":9,"totalPages":10}]}]})"},
    };
    ReaderProfile profile(services);
    // Taken once before the saves: Current refers to the live profile, so each later change shows
    // through this reference.
    const User& user = profile.Current();
    for (const auto& save : saves) {
        profile.SaveProgress(save.story, save.episode, save.page, save.total);
        EXPECT_EQ(user.ToJson(), head + save.json) << save.story << "/" << save.episode;
        EXPECT_EQ(Stored(), head + save.json) << "stored at once";
    }
    EXPECT_EQ(user.GetPage("s1", "e1"), 2);
    EXPECT_EQ(user.GetEpisodeProgress("s1", "e2"), 1.0f);
    // Written as the same float addition in list order, e1 then e2, so the comparison can be
    // exact.
    EXPECT_EQ(user.GetStoryProgress("s1"), 0.3f + 1.0f);
    ASSERT_NE(user.GetStory("s1"), nullptr);
    EXPECT_THAT(user.GetStory("s1")->episodes, ::testing::SizeIs(2));
    EXPECT_EQ(user.GetStory("S1"), nullptr) << "identifiers are case-sensitive";
}

TEST_F(UserTest, FractionsInSinglePrecision) {
    struct Case {
        int32_t page;
        int32_t total;
        float fraction;
    };
    // The fraction is not held between 0 and 1: page 14 of 10 gives 15 / 10 = 1.5. For page
    // INT32_MAX the added 1 must not happen in int32_t, where it would overflow; the result is
    // 2^31, which a float holds exactly.
    const Case cases[] = {
        {4, 10, 0.5f},  {9, 10, 1.0f},       {0, 1, 1.0f},
        {0, 10, 0.1f},  {0, 3, 1.0f / 3.0f}, {2, 10, 0.3f},
        {-1, 10, 0.0f}, {14, 10, 1.5f},      {INT32_MAX, 1, 2147483648.0f},
    };
    for (const auto& c : cases) {
        // A new user for each case, so that the story has one episode and its sum equals that
        // episode's fraction.
        User user(services);
        user.SaveProgress("s", "e", c.page, c.total);
        EXPECT_EQ(user.GetEpisodeProgress("s", "e"), c.fraction) << c.page << "/" << c.total;
        EXPECT_EQ(user.GetStoryProgress("s"), c.fraction);
        EXPECT_EQ(user.GetPage("s", "e"), c.page);
        EXPECT_EQ(user.GetStory("s")->episodes[0].totalPages, c.total);
    }
    User user(services);
    user.SaveProgress("s", "e", 9, 10);
    user.SaveProgress("s", "e", 1, 10);
    EXPECT_EQ(user.GetEpisodeProgress("s", "e"), 0.2f) << "a smaller page lowers the fraction";
}

TEST_F(UserTest, StorySumAddsInListOrderInSinglePrecision) {
    User user(services);
    float expected = 0;
    for (int i = 0; i < 7; ++i) {
        user.SaveProgress("s", "e" + std::to_string(i), i, 7);
        expected = 0;
        // Sevenths are not exact in binary, so another order or a sum in double could differ in
        // the last bit. Page j gives (j + 1) / 7, and the sum after the last round is close to 4.
        for (int j = 0; j <= i; ++j) expected += static_cast<float>(j + 1) / 7.0f;
    }
    EXPECT_EQ(user.GetStoryProgress("s"), expected);
}

TEST_F(UserTest, PageCountOfZeroOrLessChangesNothing) {
    for (int32_t total : {0, -1, INT32_MIN}) {
        ReaderProfile profile(services);
        const User& user = profile.Current();
        profile.SaveProgress("s1", "e1", 4, 10);
        // Replaces the stored profile with a marker, so that even a save of the unchanged profile
        // would be noticed.
        prefs->SetString(Const::PrefsKey, "sentinel");
        const std::string before = user.ToJson();
        // Needs a check of its own, since the JSON writes readTime as {} and would not show a
        // change.
        const Timestamp readTime = user.GetStory("s1")->readTime;
        LogRecorder log;
        profile.SaveProgress("s1", "e1", 0, total);  // an existing episode
        profile.SaveProgress("s1", "e2", 0, total);  // a new episode of an existing story
        profile.SaveProgress("s2", "e1", 0, total);  // a new story
        EXPECT_EQ(user.ToJson(), before) << total;
        EXPECT_EQ(user.GetStory("s1")->readTime, readTime);
        EXPECT_EQ(Stored(), "sentinel") << "nothing stored";
        // One error for each of the three refused calls.
        EXPECT_EQ(log.Count(LogLevel::Error), 3u);
        EXPECT_TRUE(log.Contains("Progress of story s2, episode e1 not saved: the page count " +
                                 std::to_string(total) + " is not positive"));
    }
    // The records' own operations hold the same rule.
    Story story;
    EXPECT_FALSE(story.SaveProgress("e", 1, 0));
    EXPECT_THAT(story.episodes, IsEmpty());
    Episode episode;
    EXPECT_FALSE(episode.SaveProgress(1, -5));
    EXPECT_EQ(episode, Episode{});
}

TEST_F(UserTest, NewestFirstOrder) {
    User user(services);
    user.SaveProgress("a", "e", 0, 5);
    user.SaveProgress("b", "e", 0, 5);
    EXPECT_THAT(user.GetStoriesIDList(), ElementsAre("b", "a"));
    user.SaveProgress("a", "e", 1, 5);
    EXPECT_THAT(user.GetStoriesIDList(), ElementsAre("a", "b"));
    // Strictly greater, although both saves may fall within one tick of the clock.
    EXPECT_GT(user.stories[0].readTime, user.stories[1].readTime);

    // Saves faster than the clock's resolution still put the saved story first.
    User quick(services);
    for (int i = 0; i < 50; ++i) quick.SaveProgress("s" + std::to_string(i), "e", 0, 1);
    const auto ids = quick.GetStoriesIDList();
    // The last one saved, s49, comes first: place 0 holds s49 and place 49 holds s0.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(ids[i], "s" + std::to_string(49 - i));
}

TEST_F(UserTest, ClockSetBackStillPutsTheSavedStoryFirst) {
    User user(services);
    user.SaveProgress("a", "e", 0, 5);
    user.SaveProgress("b", "e", 0, 5);
    // A record saved "in the future" (the clock was later set back).
    user.GetStory("a")->readTime.seconds += 3600;
    // The record of "a" is now an hour ahead, so ordering by the plain clock time would leave it
    // in front of the story just saved.
    user.SaveProgress("b", "e", 1, 5);
    EXPECT_THAT(user.GetStoriesIDList(), ElementsAre("b", "a"));
}

TEST_F(UserTest, OrderSurvivesRestarts) {
    {
        ReaderProfile profile(services);
        for (const char* id : {"a", "b", "c"}) profile.SaveProgress(id, "e1", 1, 4);
        EXPECT_THAT(profile.Current().GetStoriesIDList(), ElementsAre("c", "b", "a"));
    }
    User loaded = Reload();
    EXPECT_THAT(loaded.GetStoriesIDList(), ElementsAre("c", "b", "a"));
    // With equal times on all stories, sorting by time says nothing about their order; the order
    // of the list in the stored text has to carry it.
    for (const auto& story : loaded.stories) EXPECT_EQ(story.readTime, Timestamp{});
    EXPECT_EQ(loaded.firstOpen, Timestamp{});
    EXPECT_EQ(loaded.lastOpen, Timestamp{}) << "times come back as the zero time";
    EXPECT_EQ(loaded.GetStoryProgress("b"), 0.5f);
    EXPECT_EQ(loaded.GetPage("b", "e1"), 1);

    {
        ReaderProfile profile(services);
        // Loading comes before the save so that "b" moves within the stored list instead of
        // starting a new one.
        profile.Load();
        profile.SaveProgress("b", "e2", 3, 4);
        // "b" goes to the front while "c" and "a", whose times are both zero, must keep their
        // order to each other.
        EXPECT_THAT(profile.Current().GetStoriesIDList(), ElementsAre("b", "c", "a"));
        // Episode e1 brought 2 / 4 before the restart and e2 now adds 4 / 4.
        EXPECT_EQ(profile.Current().GetStoryProgress("b"), 1.5f);
    }
    User again = Reload();
    EXPECT_THAT(again.GetStoriesIDList(), ElementsAre("b", "c", "a"));
    {
        ReaderProfile profile(services);
        profile.Load();
        profile.SaveProgress("a", "e1", 0, 4);
        EXPECT_THAT(profile.Current().GetStoriesIDList(), ElementsAre("a", "b", "c"));
    }
    EXPECT_THAT(Reload().GetStoriesIDList(), ElementsAre("a", "b", "c"));
}

TEST_F(UserTest, WishList) {
    ReaderProfile profile(services);
    const User& user = profile.Current();
    profile.AddToWishList("x");
    profile.AddToWishList("x");
    profile.AddToWishList("y");
    EXPECT_THAT(user.wishlish, ElementsAre("x", "x", "y"));
    EXPECT_NE(Stored().find(R"("wishlish":["x","x","y"])"), std::string::npos);
    // Takes off a single entry, so an id added twice stays on the list until it is removed a
    // second time.
    profile.RemoveFromWishlist("x");
    EXPECT_THAT(user.wishlish, ElementsAre("x", "y"));
    EXPECT_TRUE(user.IsInWishList("x"));
    EXPECT_FALSE(user.IsInWishList("X"));
    EXPECT_EQ(Stored(), user.ToJson());

    prefs->SetString(Const::PrefsKey, "sentinel");
    profile.RemoveFromWishlist("absent");
    EXPECT_THAT(user.wishlish, ElementsAre("x", "y"));
    EXPECT_EQ(Stored(), user.ToJson()) << "removing an absent id still stores the profile";

    profile.RemoveFromWishlist("x");
    profile.RemoveFromWishlist("y");
    EXPECT_FALSE(user.IsInWishList("x"));
    EXPECT_THAT(Reload().wishlish, IsEmpty());
}

TEST_F(UserTest, TokenReachesTheStoreWithTheNextSave) {
    ReaderProfile profile(services);
    // Stores a profile first, so that the search for the token below looks through a real profile
    // and not the "<absent>" default.
    profile.SaveData();
    profile.SetToken("r3g-T0KEN");
    EXPECT_EQ(Stored().find("r3g-T0KEN"), std::string::npos);
    // The save writes the whole profile, so the token set earlier goes along with the wish.
    profile.AddToWishList("s");
    EXPECT_EQ(Reload().token, "r3g-T0KEN");
}

TEST_F(UserTest, NonFiniteProgressIsNeverStored) {
    ReaderProfile profile(services);
    profile.SaveProgress("s", "e", 0, 2);
    LogRecorder log;
    // Change is used because SaveProgress cannot produce such values: with a positive page count
    // its fraction is finite.
    profile.Change([](User& changed) {
        changed.stories[0].episodes[0].progress = std::numeric_limits<float>::quiet_NaN();
        changed.stories[0].progress = std::numeric_limits<float>::infinity();
    });
    EXPECT_EQ(log.Count(LogLevel::Error), 2u);
    EXPECT_NE(Stored().find(R"("progress":0.0)"), std::string::npos);
    // The episode stood at 1 / 2 = 0.5 before the change, so 0.0 shows that the bad value was
    // replaced and the older one was not kept.
    EXPECT_EQ(Reload().GetEpisodeProgress("s", "e"), 0.0f) << "the stored text stays readable";
}

TEST_F(UserTest, DocumentForm) {
    User user(services);
    user.token = "tok";
    user.AddToWishList("w1");
    user.SaveProgress("s1", "e1", 2, 10);
    const DocumentMap doc = user.ToDocumentMap();
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc) keys.push_back(key);
    // The order of the keys does not matter here, unlike in the JSON text.
    EXPECT_THAT(keys,
                ::testing::UnorderedElementsAre("name", "id", "email", "platform", "token",
                                                "firstOpen", "lastOpen", "wishlish", "stories"));
    EXPECT_EQ(doc.At("token").AsText(), "tok");
    EXPECT_EQ(doc.At("platform").AsText(), "android");
    EXPECT_EQ(doc.At("firstOpen").AsTimestamp(), Timestamp{});
    // The document form carries the real time, where the JSON has {}.
    EXPECT_EQ(doc.At("lastOpen").AsTimestamp(), user.lastOpen);
    ASSERT_EQ(doc.At("wishlish").AsList().size(), 1u);
    EXPECT_EQ(doc.At("wishlish").AsList()[0].AsText(), "w1");
    const DocumentMap& story = doc.At("stories").AsList().at(0).AsMap();
    EXPECT_EQ(story.At("id").AsText(), "s1");
    // Page 2 of 10 is 0.3f. Merely widening that float would give 0.30000001192..., so the
    // conversion has to pick the double nearest to the short decimal.
    EXPECT_EQ(story.At("progress").AsDouble(), 0.3) << "the decimal value, not 0.30000001192...";
    EXPECT_EQ(story.At("readTime").AsTimestamp(), user.stories[0].readTime);
    const DocumentMap& episode = story.At("episodes").AsList().at(0).AsMap();
    EXPECT_EQ(episode.At("id").AsText(), "e1");
    EXPECT_EQ(episode.At("progress").AsDouble(), 0.3);
    EXPECT_EQ(episode.At("currentPage").AsInteger(), 2);
    EXPECT_EQ(episode.At("totalPages").AsInteger(), 10);
    // Narrowing the double again gives the same float, so the decimal form loses nothing.
    EXPECT_EQ(static_cast<float>(episode.At("progress").AsDouble()), 0.3f);
}

}  // namespace
}  // namespace kavlo
