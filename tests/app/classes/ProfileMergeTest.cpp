#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProfileFixture.h"
#include "app/classes/ProfileMerge.h"
#include "app/classes/ReaderProfile.h"
#include "app/classes/User.h"
#include "app/classes/UserLoader.h"
#include "app/util/Const.h"

namespace kavlo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Read {
    std::string story, episode;
    int32_t page, total;
    int64_t at;  // seconds of the read time
};
struct Wish {
    std::string story;
    bool liked;
    int64_t at;  // seconds of the change; 0: no change recorded
};

// A profile as a device holds it after a restart: record times are the zero time and the real
// times live in `changes`.
User Profile(const std::vector<Read>& reads, const std::vector<Wish>& wishes) {
    User user;
    for (const Read& r : reads) {
        Story* story = user.GetStory(r.story);
        if (!story) {
            user.stories.push_back(Story{});
            story = &user.stories.back();
            story->id = r.story;
        }
        story->SaveProgress(r.episode, r.page, r.total);
        story->readTime = Timestamp{};
        user.changes.NoteRead(r.story, Timestamp{r.at, 0});
    }
    std::stable_sort(user.stories.begin(), user.stories.end(), [&](const Story& a, const Story& b) {
        return user.changes.readTimes[a.id] > user.changes.readTimes[b.id];
    });
    for (const Wish& w : wishes) {
        if (w.liked) user.wishlish.push_back(w.story);
        if (w.at) user.changes.wishlist[w.story] = {w.liked, Timestamp{w.at, 0}};
    }
    return user;
}

struct Page {
    std::string story, episode;
    int32_t page;
};

struct MergeCase {
    const char* name;
    User local, remote;
    std::vector<Page> pages;              // expected pages after the merge
    std::vector<std::string> storyOrder;  // expected order of the stories
    std::vector<std::string> wishlist;    // expected wish list
};

class ProfileMergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ProfileMergeTable, MergesBothWays) {
    const MergeCase& c = GetParam();
    const User merged = ProfileMerge::Merge(c.local, c.remote);
    for (const Page& p : c.pages)
        EXPECT_EQ(merged.GetPage(p.story, p.episode), p.page) << p.story << "/" << p.episode;
    EXPECT_EQ(merged.GetStoriesIDList(), c.storyOrder);
    EXPECT_EQ(merged.wishlish, c.wishlist);
    for (const auto& story : merged.stories) {
        float sum = 0;
        for (const auto& e : story.episodes) sum += e.progress;
        EXPECT_EQ(story.progress, sum) << story.id;
    }
    // The other device, merging the same two copies, reaches the same pages and wish list.
    const User mirrored = ProfileMerge::Merge(c.remote, c.local);
    for (const Page& p : c.pages)
        EXPECT_EQ(mirrored.GetPage(p.story, p.episode), p.page) << "mirrored " << p.story;
    EXPECT_THAT(mirrored.GetStoriesIDList(), ::testing::UnorderedElementsAreArray(c.storyOrder));
    EXPECT_THAT(mirrored.wishlish, ::testing::UnorderedElementsAreArray(c.wishlist));
    // Neither side's fraction read goes backwards.
    for (const User* side : {&c.local, &c.remote})
        for (const auto& story : side->stories)
            for (const auto& e : story.episodes)
                EXPECT_GE(merged.GetEpisodeProgress(story.id, e.id), e.progress) << e.id;
    // Merging the result again with either copy changes nothing; the other side, merging the
    // result as the service holds it, ends with the same text.
    const User again = ProfileMerge::Merge(merged, c.remote);
    EXPECT_EQ(again.stories, merged.stories);
    EXPECT_EQ(again.wishlish, merged.wishlish);
    EXPECT_EQ(ProfileMerge::Merge(c.remote, merged).ToJson(), merged.ToJson());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileMergeTable,
    ::testing::Values(MergeCase{"BothAdvancedDifferentEpisodes",
                                Profile({{"s1", "e1", 6, 10, 100}}, {}),
                                Profile({{"s1", "e2", 3, 10, 200}}, {}),
                                {{"s1", "e1", 6}, {"s1", "e2", 3}},
                                {"s1"},
                                {}},
                      MergeCase{"BothAdvancedSameEpisode",
                                Profile({{"s1", "e1", 6, 10, 100}}, {}),
                                Profile({{"s1", "e1", 8, 10, 200}}, {}),
                                {{"s1", "e1", 8}},
                                {"s1"},
                                {}},
                      MergeCase{"OtherBehindNeverGoesBack",
                                Profile({{"s1", "e1", 9, 10, 100}}, {}),
                                Profile({{"s1", "e1", 2, 10, 300}}, {}),
                                {{"s1", "e1", 9}},
                                {"s1"},
                                {}},
                      MergeCase{"EpisodeOnlyOneHas",
                                Profile({{"s1", "e1", 4, 10, 100}}, {}),
                                Profile({{"s1", "e1", 4, 10, 100}, {"s1", "e3", 0, 5, 100}}, {}),
                                {{"s1", "e1", 4}, {"s1", "e3", 0}},
                                {"s1"},
                                {}},
                      MergeCase{"StoriesOrderedByLatestRead",
                                Profile({{"a", "e1", 1, 10, 100}, {"b", "e1", 1, 10, 300}}, {}),
                                Profile({{"c", "e1", 1, 10, 200}, {"a", "e1", 1, 10, 400}}, {}),
                                {{"a", "e1", 1}, {"b", "e1", 1}, {"c", "e1", 1}},
                                {"a", "b", "c"},
                                {}},
                      MergeCase{"AddedHereRemovedThereLater",
                                Profile({}, {{"s1", true, 100}}),
                                Profile({}, {{"s1", false, 200}}),
                                {},
                                {},
                                {}},
                      MergeCase{"RemovedHereAddedThereLater",
                                Profile({}, {{"s1", false, 100}}),
                                Profile({}, {{"s1", true, 200}}),
                                {},
                                {},
                                {"s1"}},
                      MergeCase{"AdditionsOnBothSides",
                                Profile({}, {{"a", true, 100}, {"b", true, 300}}),
                                Profile({}, {{"c", true, 200}, {"a", true, 150}}),
                                {},
                                {},
                                {"c", "a", "b"}},
                      MergeCase{"NoChangesRecordedKeepsEveryLike",
                                Profile({}, {{"a", true, 0}}),
                                Profile({}, {{"b", true, 0}}),
                                {},
                                {},
                                {"b", "a"}},
                      // Published again with another page count: the larger fraction read wins
                      // and a finished episode stays finished, in either count.
                      MergeCase{"FinishedInTheOldCountStaysFinishedInTheNew",
                                Profile({{"s1", "e1", 5, 6, 100}}, {}),
                                Profile({{"s1", "e1", 30, 40, 200}}, {}),
                                {{"s1", "e1", 39}},
                                {"s1"},
                                {}},
                      MergeCase{"TheFractionIsCarriedIntoTheNewerCount",
                                Profile({{"s1", "e1", 7, 10, 300}}, {}),
                                Profile({{"s1", "e1", 2, 40, 100}}, {}),
                                {{"s1", "e1", 7}},
                                {"s1"},
                                {}},
                      MergeCase{"TheNewerCountTakesTheLargerFractionRoundedUp",
                                Profile({{"s1", "e1", 7, 10, 100}}, {}),
                                Profile({{"s1", "e1", 2, 40, 300}}, {}),
                                {{"s1", "e1", 31}},
                                {"s1"},
                                {}},
                      MergeCase{"EqualTimesTakeTheLargerCount",
                                Profile({{"s1", "e1", 3, 6, 100}}, {}),
                                Profile({{"s1", "e1", 3, 8, 100}}, {}),
                                {{"s1", "e1", 5}},
                                {"s1"},
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

class ProfileChangesStore : public test::ProfileFixture {};

TEST_F(ProfileChangesStore, KeptBesideTheUnchangedStoredForm) {
    ReaderProfile profile(services);
    const User& user = profile.Current();
    profile.SaveProgress("s1", "e1", 4, 10);
    profile.AddToWishList("s2");
    profile.RemoveFromWishlist("s2");
    profile.RemoveFromWishlist("absent");
    EXPECT_EQ(prefs->GetString(Const::PrefsKey), user.ToJson());
    EXPECT_EQ(user.ToJson(),
              R"({"name":"","id":"","email":"","platform":"android","token":"","firstOpen":{},)"
              R"("lastOpen":{},"wishlish":[],"stories":[{"id":"s1","progress":0.5,"readTime":{},)"
              R"("episodes":[{"id":"e1","progress":0.5,"currentPage":4,"totalPages":10}]}]})");
    EXPECT_EQ(user.changes.readTimes.count("s1"), 1u);
    ASSERT_EQ(user.changes.wishlist.count("s2"), 1u);
    EXPECT_FALSE(user.changes.wishlist.at("s2").liked) << "a removal is a change";
    EXPECT_EQ(user.changes.wishlist.count("absent"), 0u) << "removing nothing changes nothing";

    Restart();
    const ProfileChanges loaded =
        UserLoader::LoadChanges(prefs->GetString(ProfileChanges::PrefsKey));
    EXPECT_EQ(loaded, user.changes);
}

TEST_F(ProfileChangesStore, AddAndRemoveWithinOneClockTickKeepTheirOrder) {
    User user(services);
    for (int i = 0; i < 50; ++i) {
        user.AddToWishList("s1");
        user.RemoveFromWishlist("s1");
    }
    User other(services);
    other.AddToWishList("s1");
    other.changes.wishlist["s1"].time = Timestamp{};  // liked long ago
    EXPECT_THAT(ProfileMerge::Merge(other, user).wishlish, ElementsAre());
}

TEST(ProfileChangesJson, UnreadableTextGivesNoChanges) {
    for (const char* text :
         {"{", "[]", R"({"readTimes":{"s":[1]}})", R"({"wishlist":{"s":[1,2,3]}})",
          R"({"readTimes":{"s":[1,2000000000]}})"}) {
        EXPECT_THROW(ProfileChanges::FromJson(text), ConversionError) << text;
        EXPECT_EQ(UserLoader::LoadChanges(text), ProfileChanges{}) << text;
    }
    EXPECT_EQ(ProfileChanges::FromJson(""), std::nullopt);
}

}  // namespace
}  // namespace kavlo
