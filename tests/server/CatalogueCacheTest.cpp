/*
 * Tests the split between current answers, which Find returns, and fallbacks, which only FindKept
 * still returns. Keep takes the generation an answer was read under, and CatalogueChanged turns
 * the answers kept before it into fallbacks. Further cases switch the cache off and on, and fill
 * it to its byte limit.
 */
#include <gtest/gtest.h>

#include "server/CatalogueCache.h"

namespace kavlo {
namespace {

std::shared_ptr<const CachedAnswer> Answer(std::string body) {
    auto answer = std::make_shared<CachedAnswer>();
    answer->body = std::move(body);
    return answer;
}

std::string BodyOf(const std::shared_ptr<const CachedAnswer>& answer) {
    return answer ? answer->body : "(none)";
}

TEST(CatalogueCache, AChangeLeavesTheOldAnswerAsAFallbackOnly) {
    CatalogueCache cache;
    cache.Keep("d\nstories/s1", Answer("old"), cache.Generation());
    ASSERT_EQ(BodyOf(cache.Find("d\nstories/s1")), "old");

    cache.CatalogueChanged();
    EXPECT_EQ(BodyOf(cache.Find("d\nstories/s1")), "(none)");
    EXPECT_EQ(BodyOf(cache.FindKept("d\nstories/s1")), "old");

    cache.Keep("d\nstories/s1", Answer("new"), cache.Generation());
    EXPECT_EQ(BodyOf(cache.Find("d\nstories/s1")), "new");
}

TEST(CatalogueCache, AnAnswerReadBeforeAChangeIsNeverCurrent) {
    CatalogueCache cache;
    // Noted before the change, so that Keep can tell the answer was read too early, however late
    // it is handed in.
    const uint64_t before = cache.Generation();
    auto readBefore = Answer("read while publishing");
    cache.CatalogueChanged();

    cache.Keep("k", readBefore, before);
    EXPECT_EQ(BodyOf(cache.Find("k")), "(none)");
    EXPECT_EQ(BodyOf(cache.FindKept("k")), "read while publishing");

    // Nor does it push out what was read after the change.
    cache.Keep("k", Answer("current"), cache.Generation());
    cache.Keep("k", readBefore, before);
    EXPECT_EQ(BodyOf(cache.Find("k")), "current");
}

TEST(CatalogueCache, WhileTheListenerIsDownNothingIsCurrentButAllIsKept) {
    CatalogueCache cache;
    cache.Keep("k", Answer("a"), cache.Generation());
    cache.SetEnabled(false);
    // Keep still stores while disabled and replaces "a", but even the present generation does not
    // make the answer current, nor does enabling the cache again.
    cache.Keep("k", Answer("b"), cache.Generation());
    EXPECT_EQ(BodyOf(cache.Find("k")), "(none)");
    EXPECT_EQ(BodyOf(cache.FindKept("k")), "b");
    cache.SetEnabled(true);
    EXPECT_EQ(BodyOf(cache.Find("k")), "(none)");
    EXPECT_EQ(BodyOf(cache.FindKept("k")), "b");
}

TEST(CatalogueCache, FallbacksMakeRoomForCurrentAnswers) {
    CatalogueCache cache(10);  // bytes of keys and bodies
    cache.Keep("a", Answer("1234"), cache.Generation());
    // Each entry costs 5 bytes, 1 of key and 4 of body, so these two fill the limit of 10 exactly.
    cache.Keep("b", Answer("1234"), cache.Generation());
    cache.Keep("c", Answer("1234"), cache.Generation());  // does not fit beside two current ones
    EXPECT_EQ(BodyOf(cache.FindKept("c")), "(none)");

    cache.CatalogueChanged();
    // The same 5 bytes refused above are taken now, since "a" and "b" are no longer current.
    cache.Keep("c", Answer("1234"), cache.Generation());
    EXPECT_EQ(BodyOf(cache.Find("c")), "1234");
    EXPECT_EQ(cache.Entries(), 1u);

    // At 1 + 15 bytes this exceeds the whole limit, so it is refused and "c" is not given up for
    // it.
    cache.Keep("d", Answer("too long to fit"), cache.Generation());
    EXPECT_EQ(BodyOf(cache.FindKept("d")), "(none)");
    EXPECT_EQ(BodyOf(cache.Find("c")), "1234");
}

}  // namespace
}  // namespace kavlo
