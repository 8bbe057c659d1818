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

// One saved position. Entries with the same story go into one story record, as with "e1" and "e3"
// in EpisodeOnlyOneHas.
struct Read {
    std::string story, episode;
    int32_t page, total;
    int64_t at;  // seconds of the read time
};
// `liked` decides whether the story is on the list, `at` whether a change is recorded. So {"s1",
// false, 200} is a removal known only from the changes, and {"a", true, 0} a like without a time.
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
            // `story` points into the vector, so it is good only until the next push_back; each
            // round looks it up afresh.
            user.stories.push_back(Story{});
            story = &user.stories.back();
            story->id = r.story;
        }
        story->SaveProgress(r.episode, r.page, r.total);
        // Cleared after SaveProgress, so that the time is found in `changes` alone.
        story->readTime = Timestamp{};
        user.changes.NoteRead(r.story, Timestamp{r.at, 0});
    }
    // Latest read first: "a" at 100 and "b" at 300 give b, a. Stories with equal times keep the
    // order in which the case names them.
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

// `name` becomes part of the test's name, so it has to be unique and made of characters GoogleTest
// accepts there, without spaces or hyphens.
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
    // The other device, merging the same two copies, reaches the same pages and wish list (the
    // cases here hold no wish-list conflict: the service's order decides those, see below).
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

// Which wish-list state a merge with the service's copy keeps: a change not yet written wins (it
// reaches the service after what the service holds), anything else follows the service, and no
// device clock decides; a removal both sides hold is dropped.
TEST(ProfileMergeWishList, TheServicesOrderDecidesNotTheClocks) {
    using Change = ProfileChanges::WishChange;
    const Timestamp dayAhead{Timestamp::Now().seconds + 86400, 0};
    struct Case {
        const char* name;
        std::optional<Change> mine;  // this device's change of "s"
        bool listedHere;
        bool listedOnService;
        bool liked;                  // after the merge
        std::optional<Change> kept;  // the merged change of "s"
    };
    const Case cases[] = {
        {"an addition not written yet wins", Change{true, dayAhead, true}, true, false, true,
         Change{true, dayAhead, true}},
        {"a removal not written yet wins", Change{false, Timestamp{5, 0}, true}, false, true, false,
         Change{false, Timestamp{5, 0}, true}},
        {"a written addition from a clock a day ahead follows a later removal",
         Change{true, dayAhead, false}, true, false, false, std::nullopt},
        {"a written removal follows a later addition", Change{false, dayAhead, false}, false, true,
         true, Change{true, Timestamp{}, false}},
        {"a written removal the service holds too is dropped", Change{false, dayAhead, false},
         false, false, false, std::nullopt},
        {"a pending change the service agrees with is pending no more",
         Change{true, Timestamp{7, 0}, true}, true, true, true, Change{true, Timestamp{}, false}},
        {"a story listed with no change recorded stays liked and is to be written", std::nullopt,
         true, false, true, Change{true, Timestamp{}, true}},
    };
    for (const Case& c : cases) {
        User local, remote;
        if (c.listedHere) local.wishlish = {"s"};
        if (c.mine) local.changes.wishlist["s"] = *c.mine;
        if (c.listedOnService) remote.wishlish = {"s"};
        const User merged = ProfileMerge::Merge(local, remote);
        EXPECT_EQ(merged.IsInWishList("s"), c.liked) << c.name;
        auto kept = merged.changes.wishlist.find("s");
        if (!c.kept) {
            EXPECT_EQ(kept, merged.changes.wishlist.end()) << c.name;
            continue;
        }
        ASSERT_NE(kept, merged.changes.wishlist.end()) << c.name;
        EXPECT_EQ(kept->second, *c.kept) << c.name;
    }

    // Fifty likes and unlikes within one clock tick: the last one, a removal, is what is written.
    User device;
    for (int i = 0; i < 50; ++i) {
        device.AddToWishList("s1");
        device.RemoveFromWishlist("s1");
    }
    User service;
    service.wishlish = {"s1"};
    EXPECT_THAT(ProfileMerge::Merge(device, service).wishlish, ElementsAre());
}

// A write the service took acknowledges the changes it held, and only those still as written.
TEST(ProfileChangesAcknowledge, OnlyTheChangesWrittenArePendingNoMore) {
    ProfileChanges local;
    local.NoteWish("a", true, Timestamp{1, 0});
    local.NoteWish("b", true, Timestamp{1, 0});
    const ProfileChanges written = local;
    local.NoteWish("b", false, Timestamp{2, 0});  // changed again while the write was under way
    local.NoteWish("c", true, Timestamp{2, 0});
    EXPECT_EQ(local.Acknowledge(written), std::vector<std::string>{"a"});
    EXPECT_FALSE(local.wishlist.at("a").pending);
    EXPECT_TRUE(local.wishlist.at("b").pending);
    EXPECT_TRUE(local.wishlist.at("c").pending);
    // The stored form keeps the flag; the service's form has neither flags nor removals.
    EXPECT_EQ(*ProfileChanges::FromJson(local.ToJson()), local);
    EXPECT_EQ(local.ToJson(true), R"({"readTimes":{},"wishlist":{"a":[true,1,0],"c":[true,2,0]}})");
    EXPECT_FALSE(ProfileChanges::FromJson(local.ToJson(true))->wishlist.at("c").pending);
}

// Parsing reports the damage by throwing, while LoadChanges turns it into an empty record, so that
// loading can go on. The texts are incomplete JSON, not an object, or hold entries of the wrong
// shape or range.
TEST(ProfileChangesJson, UnreadableTextGivesNoChanges) {
    for (const char* text :
         {"{", "[]", R"({"readTimes":{"s":[1]}})", R"({"wishlist":{"s":[1,2,3]}})",
          R"({"readTimes":{"s":[1,2000000000]}})"}) {
        EXPECT_THROW(ProfileChanges::FromJson(text), ConversionError) << text;
        EXPECT_EQ(UserLoader::LoadChanges(text), ProfileChanges{}) << text;
    }
    // Empty text is no error: it means that nothing was stored.
    EXPECT_EQ(ProfileChanges::FromJson(""), std::nullopt);
}

}  // namespace
}  // namespace kavlo
