#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "app/classes/ReaderProfile.h"
#include "app/classes/UserLoader.h"
#include "app/util/Const.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

// Saves made through the run's profile and its saver, as the app makes them.
struct Saving {
    FilePreferenceStore prefs;
    TaskSystem tasks{2};
    PlatformServices services{.tasks = &tasks, .prefs = &prefs};
    ReaderProfile profile{services};
    explicit Saving(const std::filesystem::path& file) : prefs(file) { profile.Load(); }
    ~Saving() { profile.WaitForStore(); }
};

User Stored(const std::filesystem::path& file) {
    FilePreferenceStore prefs(file);
    return UserLoader::LoadPatched(prefs.GetPatched(Const::PrefsKey),
                                   prefs.GetPatched(ProfileChanges::PrefsKey), PlatformServices{})
        .user;
}

std::string StoryOf(int i) { return "story-" + std::to_string(i % 300); }

// The child saves progress on a profile large enough that the worker is always part way
// through building its text, and tells the parent after each save returned. Killed at once
// after the 60th, it has lost none of them, and the stories stand in the order saved.
TEST(ProfileSaver, ASaveThatReturnedSurvivesAKillAndSavesKeepTheirOrder) {
    test::TempDir dir;
    const auto file = dir / "prefs.json";
    {
        Saving saving(file);
        for (int s = 0; s < 300; ++s) {
            User::Story story;
            story.id = StoryOf(s);
            for (int e = 0; e < 20; ++e) story.SaveProgress("episode-" + std::to_string(e), 1, 40);
            saving.profile.Change([&](User& user) { user.stories.push_back(story); });
        }
        saving.profile.AddToWishList("liked-first");
    }
    {
        // The worker folded every patch into the whole text, so the file could be rewritten.
        FilePreferenceStore prefs(file);
        EXPECT_TRUE(prefs.GetPatched(Const::PrefsKey).patches.empty());
        EXPECT_EQ(User::FromJson(prefs.GetString(Const::PrefsKey))->stories.size(), 300u);
    }
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(acks[0]);
        Saving saving(file);
        for (int i = 0;; ++i) {
            saving.profile.SaveProgress(StoryOf(i * 7), "episode-3", i, 1000);
            if (i % 10 == 0) saving.profile.AddToWishList("liked-" + std::to_string(i));
            if (write(acks[1], &i, sizeof i) != sizeof i) _exit(1);
        }
    }
    close(acks[1]);
    int last = -1;
    while (last < 60) ASSERT_EQ(read(acks[0], &last, sizeof last), sizeof last);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(acks[0]);

    const User stored = Stored(file);
    ASSERT_EQ(stored.stories.size(), 300u);
    // The newest save first; every save made before it in the order made, as far back as each
    // story was saved last.
    int newest = last;
    while (stored.stories.front().id != StoryOf(newest * 7) && newest < last + 50) ++newest;
    ASSERT_EQ(stored.stories.front().id, StoryOf(newest * 7)) << "saves up to " << last;
    size_t at = 0;
    for (int i = newest; i >= 0 && at < 20; --i) {
        if (stored.stories[at].id != StoryOf(i * 7)) continue;  // saved again later
        EXPECT_EQ(stored.GetPage(StoryOf(i * 7), "episode-3"), i) << "save " << i;
        ++at;
    }
    EXPECT_EQ(at, 20u);
    EXPECT_TRUE(stored.IsInWishList("liked-first"));
    EXPECT_TRUE(stored.IsInWishList("liked-60"));
    // The changes kept beside the profile came with it: the newest read time is the newest save's.
    const auto latest =
        std::max_element(stored.changes.readTimes.begin(), stored.changes.readTimes.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_NE(latest, stored.changes.readTimes.end());
    bool ofALateSave = false;  // a save cut short by the kill may have stored half its patches
    for (int i = last; i <= newest; ++i) ofALateSave |= latest->first == StoryOf(i * 7);
    EXPECT_TRUE(ofALateSave) << latest->first;
}

}  // namespace
}  // namespace kavlo
