// Bookmarks kept with the profile's changes: their stored form, and their merge with the
// service's copy (the wish list's rule).
#include <gtest/gtest.h>

#include "app/classes/ProfileMerge.h"
#include "app/classes/ReaderDocument.h"
#include "app/classes/User.h"

namespace kavlo {
namespace {

using Change = ProfileChanges::WishChange;

const std::string kMark = ProfileChanges::BookmarkKey("s", "e1", 4);

// What this device holds of the mark (none, or a change) against whether the service's copy has
// it, and whether the merged profile has it and still holds a change pending.
struct Case {
    const char* name;
    std::optional<Change> local;
    bool onService;
    bool merged;
    bool pending;
};

TEST(BookmarkMerge, APendingChangeStandsElseTheServicesCopySays) {
    const Timestamp t1{100, 0}, t2{200, 0};
    const Case cases[] = {
        {"added here, not yet on the service", Change{true, t2, true}, false, true, true},
        {"added here and on the service", Change{true, t2, true}, true, true, false},
        {"removed here, still on the service", Change{false, t2, true}, true, false, true},
        {"removed here and on the service", Change{false, t2, true}, false, false, false},
        {"known here from the service, removed elsewhere", Change{true, t1, false}, false, false,
         false},
        {"added elsewhere", std::nullopt, true, true, false},
        {"on neither", std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        User local, remote;
        if (c.local) local.changes.bookmarks[kMark] = *c.local;
        if (c.onService) remote.changes.bookmarks[kMark] = Change{true, t1, false};
        // The service's copy as the reader's document brings it.
        const User service = *ReaderDocument::Read(ReaderDocument::Write(remote));
        const User merged = ProfileMerge::Merge(local, service);
        EXPECT_EQ(merged.changes.HasBookmark(kMark), c.merged);
        const auto it = merged.changes.bookmarks.find(kMark);
        EXPECT_EQ(it != merged.changes.bookmarks.end() && it->second.pending, c.pending);
        // Merged again with the same copy, nothing moves.
        EXPECT_EQ(ProfileMerge::Merge(merged, service).changes, merged.changes);
    }
}

// A profile without bookmarks keeps the changes' text it always had; bookmarks come back from
// the stored text and from the reader's document (there none pending, removals left out).
TEST(BookmarkMerge, TheStoredFormsKeepBookmarksBesideTheProfile) {
    User user;
    user.AddToWishList("s");
    const std::string without = user.changes.ToJson();
    EXPECT_EQ(without.find("bookmarks"), std::string::npos);
    const std::string userdata = user.ToJson();
    user.changes.NoteBookmark(kMark, true, Timestamp{5, 0});
    user.changes.NoteBookmark(ProfileChanges::BookmarkKey("s", "e2", 0), false, Timestamp{6, 0});
    EXPECT_EQ(user.ToJson(), userdata) << "\"userdata\" does not hold the bookmarks";
    const auto back = ProfileChanges::FromJson(user.changes.ToJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bookmarks, user.changes.bookmarks);
    const User read = *ReaderDocument::Read(ReaderDocument::Write(user));
    ASSERT_EQ(read.changes.bookmarks.size(), 1u);
    EXPECT_EQ(read.changes.bookmarks.at(kMark), (Change{true, Timestamp{5, 0}, false}));
    EXPECT_THROW(ProfileChanges::FromJson(R"({"bookmarks":{"s/e1/4":[1,2]}})"), ConversionError);
}

}  // namespace
}  // namespace kavlo
