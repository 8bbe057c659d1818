/*
 * Checks what a reader's saved progress means for one story (its state, the button text, the
 * episode to open, the time it takes) and how a list of stories is sorted and filtered by that
 * progress. StoryDoc builds the catalogue side and Reader the profile side; they meet only through
 * episode ids of the form "s-e1", so both helpers must build these alike. The tests then compare
 * the results with tables of expected values.
 */
#include <gtest/gtest.h>

#include "app/classes/LibraryOrder.h"
#include "app/classes/StoryReading.h"
#include "app/classes/User.h"

namespace kavlo {
namespace {

// A story document with episodes e1..eN; `pages` gives an episode's "pages" (0: none).
DocumentMap StoryDoc(const std::string& id, std::vector<int> pages, const std::string& name = "") {
    ValueList episodes;
    for (size_t i = 0; i < pages.size(); ++i) {
        DocumentMap episode{{"id", Value(id + "-e" + std::to_string(i + 1))}};
        // A length of 0 leaves the key out altogether, which is how an episode of unknown length
        // looks to the code under test.
        if (pages[i] > 0) episode.Set("pages", Value(int64_t{pages[i]}));
        episodes.emplace_back(std::move(episode));
    }
    return DocumentMap{{"id", Value(id)},
                       {"name", Value(name.empty() ? id : name)},
                       {"episodes", Value(std::move(episodes))}};
}

struct Read {
    int episode;  // 1-based
    int page;     // zero-based
    // The number of pages in the episode. As page is zero-based, an episode is finished at page of
    // - 1: {1, 9, 10} is done, {3, 8, 10} is one page short.
    int of;
};

// A profile whose story `id` has the episodes read in the order given (the last one is the one
// begun last); stories later in `reads` are read more recently.
User Reader(const std::vector<std::pair<std::string, std::vector<Read>>>& reads) {
    User user;
    for (const auto& [id, episodes] : reads) {
        Story story;
        story.id = id;
        for (const Read& r : episodes)
            story.SaveProgress(id + "-e" + std::to_string(r.episode), r.page, r.of);
        // The front of the list is the story read most recently, so inserting there makes the last
        // entry of `reads` the newest.
        user.stories.insert(user.stories.begin(), story);
    }
    return user;
}

TEST(StoryReading, StateAndWhereStartOrContinueOpens) {
    using State = StoryReading::State;
    struct Case {
        const char* what;
        std::vector<Read> reads;
        State state;
        const char* action;
        // Zero-based, unlike Read::episode: the third episode is 3 in `reads` and 2 here.
        size_t episode;
        // -1 names no page to open at. Only a story read to its end expects 0, which sends the
        // reader back to the first page.
        int32_t page;
    };
    // An unfinished episode begun last wins even over an earlier unread one: with e1 done and e3
    // at page 2, index 2 is expected although e2 was never opened. When the episode begun last is
    // done, the first unfinished one is taken: e2 and e3 done lead back to index 0.
    const std::vector<Case> cases = {
        {"never read", {}, State::NotStarted, "Start", 0, -1},
        {"in the first episode", {{1, 3, 10}}, State::InProgress, "Continue", 0, -1},
        {"the first done: the second", {{1, 9, 10}}, State::InProgress, "Continue", 1, -1},
        {"the one begun last, where it stands",
         {{1, 9, 10}, {3, 2, 10}},
         State::InProgress,
         "Continue",
         2,
         -1},
        {"the last done: the first unfinished",
         {{2, 9, 10}, {3, 9, 10}},
         State::InProgress,
         "Continue",
         0,
         -1},
        {"all read: again from the first page",
         {{1, 9, 10}, {2, 9, 10}, {3, 9, 10}},
         State::Finished,
         "Read again",
         0,
         0},
        {"all but a page",
         {{1, 9, 10}, {2, 9, 10}, {3, 8, 10}},
         State::InProgress,
         "Continue",
         2,
         -1},
    };
    const DocumentMap doc = StoryDoc("s", {10, 10, 10});
    for (const Case& c : cases) {
        const User user = Reader({{"s", c.reads}});
        const StoryReading reading(&user, doc);
        EXPECT_EQ(reading.state(), c.state) << c.what;
        EXPECT_STREQ(reading.ActionText(), c.action) << c.what;
        EXPECT_EQ(reading.Next().episodeIndex, c.episode) << c.what;
        EXPECT_EQ(reading.Next().page, c.page) << c.what;
    }
    // No profile, or episodes the document no longer has: nothing to continue in it.
    EXPECT_EQ(StoryReading(nullptr, doc).state(), State::NotStarted);
    // The profile knows only episode 7, which a document of three episodes does not have. Index 0
    // is the answer even when the document has no episodes at all, so it does not prove that there
    // is an episode to open.
    const User gone = Reader({{"s", {{7, 3, 10}}}});
    EXPECT_EQ(StoryReading(&gone, doc).Next().episodeIndex, 0u);
    EXPECT_EQ(StoryReading(&gone, StoryDoc("s", {})).Next().episodeIndex, 0u);
}

TEST(StoryReading, EstimatesTheTimeFromThePagesKnown) {
    EXPECT_EQ(StoryReading(nullptr, StoryDoc("s", {0, 0})).EstimatedMinutes(), 0)
        << "no length known: no estimate";
    // The rate is a minute and a half per page: 20 + 10 pages give 45 minutes.
    EXPECT_EQ(StoryReading(nullptr, StoryDoc("s", {20, 10})).EstimatedMinutes(), 45);
    // One known length stands for the episodes of unknown length.
    EXPECT_EQ(StoryReading(nullptr, StoryDoc("s", {20, 0, 0})).EstimatedMinutes(), 90);
    // The profile knows the page count of the episodes the reader opened.
    const User user = Reader({{"s", {{2, 0, 30}}}});
    // The document gives no lengths, but the profile has 30 pages for the second episode. The
    // first borrows that length: 60 pages, 90 minutes.
    EXPECT_EQ(StoryReading(&user, StoryDoc("s", {0, 0})).EstimatedMinutes(), 90);

    // No estimate gives an empty text, and a whole number of hours leaves the minutes out.
    const std::vector<std::pair<int, std::string>> texts = {{0, ""},
                                                            {1, "About 1 min"},
                                                            {59, "About 59 min"},
                                                            {60, "About 1 h"},
                                                            {125, "About 2 h 5 min"}};
    for (const auto& [minutes, text] : texts) EXPECT_EQ(StoryReading::DurationText(minutes), text);
}

std::vector<std::string> IdsOf(const std::vector<DocumentMap>& stories) {
    std::vector<std::string> ids;
    for (const DocumentMap& story : stories) ids.push_back(story.At("id").AsText());
    return ids;
}

TEST(LibraryOrder, SortsAndFiltersKeepingTheCatalogueOrderForEquals) {
    using Sort = LibraryOrder::Sort;
    using Filter = LibraryOrder::Filter;
    // The catalogue's order, newest first.
    const std::vector<DocumentMap> stories = {
        StoryDoc("a", {10, 10}, "zebra"), StoryDoc("b", {10, 10}, "Apple"),
        StoryDoc("c", {10, 10}, "mango"), StoryDoc("d", {10, 10}, "apple pie")};
    // c read first (half of one episode), then a (all of it), then d (one episode).
    const User user =
        Reader({{"c", {{1, 4, 10}}}, {"a", {{1, 9, 10}, {2, 9, 10}}}, {"d", {{1, 9, 10}}}});
    using Ids = std::vector<std::string>;
    // Progress is measured over the whole story: a has both episodes done, d one of two (a half),
    // c half of one of two (a quarter) and b nothing, hence a, d, c, b. Reader put d in last, so
    // Recent begins with d and ends with b, which was never read. A filter only drops stories; the
    // chosen sort still orders the rest, as the two InProgress rows show.
    const std::vector<std::tuple<Sort, Filter, Ids>> cases = {
        {Sort::Newest, Filter::All, {"a", "b", "c", "d"}},
        {Sort::Recent, Filter::All, {"d", "a", "c", "b"}},
        {Sort::Title, Filter::All, {"b", "d", "c", "a"}},
        {Sort::Progress, Filter::All, {"a", "d", "c", "b"}},
        {Sort::Newest, Filter::NotStarted, {"b"}},
        {Sort::Newest, Filter::InProgress, {"c", "d"}},
        {Sort::Progress, Filter::InProgress, {"d", "c"}},
        {Sort::Newest, Filter::Finished, {"a"}},
    };
    for (const auto& [sort, filter, ids] : cases)
        EXPECT_EQ(IdsOf(LibraryOrder::Arrange(stories, &user, sort, filter)), ids)
            << LibraryOrder::Name(sort) << " / " << LibraryOrder::Name(filter);
    // Without a profile no story has been read more recently than another, so all are equal and
    // the catalogue's order stands. The parentheses around Ids{...} keep the macro from splitting
    // the list at its commas.
    EXPECT_EQ(IdsOf(LibraryOrder::Arrange(stories, nullptr, Sort::Recent, Filter::All)),
              (Ids{"a", "b", "c", "d"}));

    // The buttons step through every choice and round again.
    Sort sort = Sort::Newest;
    // Four steps match the four sorts, and below the four filters, in the table above; adding a
    // choice to either means changing its count here.
    for (int i = 0; i < 4; ++i) sort = LibraryOrder::Next(sort);
    EXPECT_EQ(sort, Sort::Newest);
    Filter filter = Filter::All;
    for (int i = 0; i < 4; ++i) filter = LibraryOrder::Next(filter);
    EXPECT_EQ(filter, Filter::All);
}

}  // namespace
}  // namespace kavlo
