#include <gtest/gtest.h>

#include <string>

#include "server/EntityTag.h"

namespace kavlo {
namespace {

// The published XXH64 values (seed 0): every length class of the hash (under 32 bytes; four
// lanes, then eight-, four- and one-byte tails), so tags agree with any other instance.
TEST(EntityTag, IsTheXxh64OfTheBody) {
    const struct {
        std::string body;
        const char* tag;
    } cases[] = {
        {"", "\"ef46db3751d8e999\""},
        {"a", "\"d24ec4f1a98c6e5b\""},
        {"abc", "\"44bc2cf5ad770999\""},
        {"Nobody inspects the spammish repetition", "\"fbcea83c8a378bf1\""},
    };
    for (const auto& c : cases) EXPECT_EQ(EntityTag::Of(c.body), c.tag) << c.body;
}

TEST(EntityTag, OneChangedByteAnywhereChangesTheTag) {
    std::string body(1000, 'x');
    const std::string tag = EntityTag::Of(body);
    for (size_t at : {0, 7, 31, 32, 500, 992, 999}) {
        std::string changed = body;
        changed[at] = 'y';
        EXPECT_NE(EntityTag::Of(changed), tag) << at;
    }
    EXPECT_NE(EntityTag::Of(body + "x"), tag);
}

}  // namespace
}  // namespace kavlo
