// Devices of one reader syncing through a versioned copy on the service, in random interleavings
// of reading, wish-list changes, pulls, writes that meet another device's write first (412),
// writes whose answer is lost, and restarts, all through the real merge and document form.
// Whatever the order, nothing read is lost, each liked or unliked story ends as the last change to
// reach the service left it, no removal is kept once every device holds it, and the devices end
// with the service's text.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/classes/ProfileMerge.h"
#include "app/classes/ReaderDocument.h"
#include "app/classes/User.h"
#include "platform/log/Log.h"

namespace kavlo {
namespace {

struct Service {
    std::string text;  // "" until the first write
    int64_t version = 0;
};

struct Device {
    User local;
    // A merge read at `version` and waiting to be written with If-Match, and its changes.
    std::optional<std::pair<std::string, int64_t>> toWrite;
    ProfileChanges written;

    void Pull(const Service& service) {
        if (!service.text.empty()) {
            std::optional<User> remote = ReaderDocument::Read(service.text);
            User merged = ProfileMerge::Merge(local, *remote);
            // The merge lowers no fraction of either side.
            for (const User* side : {&local, &*remote})
                for (const auto& story : side->stories)
                    for (const auto& e : story.episodes)
                        EXPECT_GE(merged.GetEpisodeProgress(story.id, e.id), e.progress - 1e-6f)
                            << story.id << "/" << e.id;
            local = std::move(merged);
        }
        const std::string mine = ReaderDocument::Write(local);
        toWrite.reset();
        if (mine != service.text) toWrite.emplace(mine, service.version);
        written = local.changes;
    }
    // The conditional write; `answerLost`: it is applied but the device never learns of it.
    // True when the service took it.
    bool Write(Service& service, bool answerLost) {
        if (!toWrite) return false;
        const bool taken = toWrite->second == service.version;
        if (taken) {
            service.text = toWrite->first;
            ++service.version;
            if (answerLost) return true;  // the device writes again later, and is told 412
            local.changes.Acknowledge(written);
        }
        toWrite.reset();  // written, or 412: the next pull merges again
        return taken;
    }
    // The wish-list changes this device would write now.
    std::map<std::string, bool> Pending() const {
        std::map<std::string, bool> pending;
        for (const auto& [id, change] : written.wishlist)
            if (change.pending) pending[id] = change.liked;
        return pending;
    }
};

TEST(ProfileConvergence, RandomInterleavingsLoseNothingAndEndIdentical) {
    const std::vector<std::string> stories = {"a", "b", "c"};
    const std::vector<std::string> episodes = {"e1", "e2"};
    LogRecorder quiet;  // the profiles here are stored nowhere
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        Service service;
        std::vector<Device> devices(2 + pick(2));
        // The largest fraction of each episode the service ever held.
        std::map<std::string, float> furthest;
        // Each story's state as the last change to reach the service left it.
        std::map<std::string, bool> lastWish;
        const auto noteWritten = [&] {
            if (service.text.empty()) return;
            const User written = *ReaderDocument::Read(service.text);
            for (const auto& story : written.stories)
                for (const auto& e : story.episodes) {
                    float& f = furthest[story.id + "/" + e.id];
                    f = std::max(f, e.progress);
                }
        };
        for (int step = 0; step < 60; ++step) {
            Device& d = devices[static_cast<size_t>(pick(static_cast<int>(devices.size())))];
            switch (pick(6)) {
                case 0: {
                    const std::string& s = stories[static_cast<size_t>(pick(3))];
                    const std::string& e = episodes[static_cast<size_t>(pick(2))];
                    const int32_t total = pick(4) == 0 ? 12 : 10;  // sometimes published again
                    d.local.SaveProgress(s, e, pick(total), total);
                    break;
                }
                case 1: {
                    const std::string& s = stories[static_cast<size_t>(pick(3))];
                    if (d.local.IsInWishList(s))
                        d.local.RemoveFromWishlist(s);
                    else
                        d.local.AddToWishList(s);
                    break;
                }
                case 2:
                    d.Pull(service);
                    break;
                case 3:
                case 4: {
                    const std::map<std::string, bool> pending = d.Pending();
                    if (d.Write(service, pick(5) == 0))
                        for (const auto& [id, liked] : pending) lastWish[id] = liked;
                    noteWritten();
                    break;
                }
                case 5: {  // the app starts again from what it stored
                    User stored = *User::FromJson(d.local.ToJson());
                    stored.changes = *ProfileChanges::FromJson(d.local.changes.ToJson());
                    d.local = std::move(stored);
                    d.toWrite.reset();
                    break;
                }
            }
        }
        // Every device pulls and writes in turn until a round writes nothing.
        for (int round = 0; round < 4; ++round)
            for (Device& d : devices) {
                d.Pull(service);
                const std::map<std::string, bool> pending = d.Pending();
                if (d.Write(service, false))
                    for (const auto& [id, liked] : pending) lastWish[id] = liked;
                noteWritten();
            }
        for (const Device& d : devices) {
            EXPECT_EQ(ReaderDocument::Write(d.local), service.text);
            EXPECT_FALSE(d.toWrite.has_value());
            for (const std::string& s : stories) {
                auto last = lastWish.find(s);
                EXPECT_EQ(d.local.IsInWishList(s), last != lastWish.end() && last->second) << s;
                auto kept = d.local.changes.wishlist.find(s);
                if (kept == d.local.changes.wishlist.end()) continue;
                EXPECT_FALSE(kept->second.pending) << s;
                EXPECT_TRUE(kept->second.liked) << s << ": a removal every side holds is dropped";
            }
            for (const auto& [key, fraction] : furthest) {
                const size_t slash = key.find('/');
                EXPECT_GE(d.local.GetEpisodeProgress(key.substr(0, slash), key.substr(slash + 1)),
                          fraction - 1e-6f)
                    << key;
            }
        }
    }
}

}  // namespace
}  // namespace kavlo
