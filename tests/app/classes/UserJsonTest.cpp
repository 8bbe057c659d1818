/*
 * Checks the JSON form of the reader profile in both directions: how a float becomes text, that
 * ToJson and FromJson undo each other, and how FromJson treats text that is blank, wrongly typed
 * or very deep. FromJson has three results, which the tests keep apart: an empty optional when
 * nothing is stored, a User when it can read the object, and a ConversionError otherwise. The
 * round trip rests on the float texts, which must be short yet still lead back to the same bits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>

#include "ProfileFixture.h"
#include "app/classes/User.h"
#include "app/classes/UserJson.h"

namespace kavlo {
namespace {

using ::testing::ElementsAre;

TEST(UserJson, FloatTexts) {
    // The text has just enough digits to lead back to the same float: 1/3 needs eight, 2/3 gets by
    // with seven. Whole numbers keep a ".0". JSON has no NaN or infinity, so both are written as
    // 0.0.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {3.0f, "3.0"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {1.3f, "1.3"},
        {1.0f / 3.0f, "0.33333334"},
        {2.0f / 3.0f, "0.6666667"},
        {16777216.0f, "16777216.0"},
        {1e20f, "1e+20"},
        {1e-7f, "1e-07"},
        {FLT_MAX, "3.4028235e+38"},
        {-2.5f, "-2.5"},
        {NAN, "0.0"},
        {INFINITY, "0.0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(UserJson::FloatText(value), text) << text;
}

class UserJsonRead : public test::ProfileFixture {};

TEST_F(UserJsonRead, FloatsReadBackToTheSameBits) {
    User user;
    // These sit at the edges of the format: the smallest normal and subnormal floats, the largest
    // one, and the neighbours of 1. 16777217 is 2^24 + 1, which a float cannot hold, so the
    // compiler already rounds it to 16777216.
    const float values[] = {1.0f / 3.0f, 0.1f,        1e-7f, FLT_MIN,    FLT_TRUE_MIN, FLT_MAX,
                            16777217.0f, 0.99999994f, -0.0f, 1.0000001f, 7.0f / 9.0f};
    User::Story story;
    story.id = "s";
    for (size_t i = 0; i < std::size(values); ++i) {
        User::Episode episode;
        episode.id = std::to_string(i);
        episode.progress = values[i];
        episode.currentPage = -static_cast<int32_t>(i);
        episode.totalPages = INT32_MAX;
        story.episodes.push_back(episode);
    }
    // Set by hand and not the sum of the episodes, which include FLT_MAX. Reading back 123456.789
    // shows that FromJson takes the stored number and does not add up the episodes again.
    story.progress = 123456.789f;
    user.stories.push_back(story);
    // The space after \x01 matters: without it the "a" of "and" would count as another hex digit
    // of the escape.
    user.name = "A \"quoted\" name\\ with\ttab, \x01 and ünïcode";
    const std::string json = user.ToJson();
    const auto back = User::FromJson(json);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->stories.size(), 1u);
    // Compared as bits because -0.0f == 0.0f would hide a lost sign.
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(back->stories[0].episodes[i].progress),
                  std::bit_cast<uint32_t>(values[i]))
            << UserJson::FloatText(values[i]);
    EXPECT_EQ(back->stories[0].progress, 123456.789f);
    EXPECT_EQ(back->stories[0].episodes[3].currentPage, -3);
    EXPECT_EQ(back->stories[0].episodes[3].totalPages, INT32_MAX);
    EXPECT_EQ(back->name, user.name);
    // The new User has lastOpen at the current time and the one read back has the zero time, yet
    // the texts match because times are written as {}.
    EXPECT_EQ(back->ToJson(), json) << "written again, byte for byte";
}

TEST_F(UserJsonRead, NothingStored) {
    for (const char* text : {"", "   ", "\n\t", "null", " null "})
        EXPECT_FALSE(User::FromJson(text).has_value()) << text;
}

TEST_F(UserJsonRead, ConstructionValuesThenEveryPropertyFound) {
    const Timestamp before = Timestamp::Now();
    // Missing properties keep their construction values (lastOpen: now, platform: android).
    auto partial = User::FromJson(R"({"name":"N","wishlish":["a","a"]})");
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->name, "N");
    EXPECT_EQ(partial->platform, "android");
    EXPECT_GE(partial->lastOpen, before);
    EXPECT_THAT(partial->wishlish, ElementsAre("a", "a"));

    // Unknown properties are skipped, whatever they hold; times become the zero time; null
    // texts and lists read as empty; the last of two equal names counts.
    auto full = User::FromJson(R"({"extra":{"deep":[1,{"x":null}]},"name":"first","name":"second",
        "id":"u","email":null,"platform":"ios","token":"t","firstOpen":{"seconds":5},
        "lastOpen":{},"wishlish":null,"stories":[{"id":"s","progress":2,"readTime":{},
        "unknown":true,"episodes":[{"id":"e","progress":1E0,"currentPage":-3,
        "totalPages":7,"more":"x"}]},{}]})");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->name, "second");
    EXPECT_EQ(full->id, "u");
    EXPECT_EQ(full->email, "");
    EXPECT_EQ(full->platform, "ios");
    EXPECT_EQ(full->token, "t");
    // The stored seconds of 5 are dropped, whereas a time left out altogether keeps its
    // construction value, as lastOpen did above.
    EXPECT_EQ(full->firstOpen, Timestamp{});
    EXPECT_EQ(full->lastOpen, Timestamp{});
    EXPECT_TRUE(full->wishlish.empty());
    ASSERT_EQ(full->stories.size(), 2u);
    EXPECT_EQ(full->stories[0].progress, 2.0f);
    EXPECT_EQ(full->stories[0].readTime, Timestamp{});
    ASSERT_EQ(full->stories[0].episodes.size(), 1u);
    EXPECT_EQ(full->stories[0].episodes[0], (Episode{"e", 1.0f, -3, 7}));
    EXPECT_EQ(full->stories[1], Story{}) << "an empty record has its construction values";
}

TEST_F(UserJsonRead, TextsThatAreNoProfile) {
    // Null is refused for numbers, times and list entries, though it is accepted for a whole text
    // or list. Page numbers must be written as plain integers, so 4.0 and 1e2 fail although their
    // values are whole, and 2147483648 is one more than int32_t holds.
    const char* cases[] = {
        R"({"name":)",               // cut short
        R"({"name":"a"} trailing)",  // text after the object
        R"([])",                     // not an object
        R"("profile")",
        R"(42)",
        R"({"name":5})",        // a number for a text
        R"({"wishlish":"a"})",  // a text for a list
        R"({"wishlish":[1]})",  // a number in the wish list
        R"({"wishlish":[null]})",
        R"({"firstOpen":null})",  // a time that is not an object
        R"({"lastOpen":"2024-01-01"})",
        R"({"stories":[null]})",
        R"({"stories":[{"progress":"0.5"}]})",
        R"({"stories":[{"progress":null}]})",
        R"({"stories":[{"progress":1e39}]})",  // beyond single precision
        R"({"stories":[{"progress":1e-50}]})",
        R"({"stories":[{"episodes":[{"currentPage":4.0}]}]})",
        R"({"stories":[{"episodes":[{"totalPages":2147483648}]}]})",
        R"({"stories":[{"episodes":[{"currentPage":1e2}]}]})",
        R"({"stories":[{"episodes":{}}]})",
        R"({"stories":[{"progress":NaN}]})",
    };
    for (const char* text : cases) EXPECT_THROW(User::FromJson(text), ConversionError) << text;
    // The length of 7 is needed: without it the string would end at the zero byte and leave just
    // "{}".
    EXPECT_THROW(User::FromJson(std::string("{}\0junk", 7)), ConversionError);
    try {
        User::FromJson(R"({"stories":[{},{"episodes":[{"currentPage":"4"}]}]})");
        FAIL();
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(),
                     "The reader profile has a string at stories[1].episodes[0]."
                     "currentPage where a whole number belongs");
    }
    try {
        User::FromJson(R"({"stories":[],"wishlish":["a","b",7]})");
        FAIL();
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(),
                     "The reader profile has a number at wishlish[2] where a string belongs");
    }
}

TEST_F(UserJsonRead, DeepNestingIsAnErrorNotACrash) {
    auto nested = [](size_t depth) {
        return R"({"extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_TRUE(User::FromJson(nested(100)).has_value()) << "an unknown property, nested";
    EXPECT_THROW(User::FromJson(nested(200000)), ConversionError);
    // These brackets are not closed and the root is no object, so the error may have several
    // causes; what counts is that it arrives as a ConversionError.
    EXPECT_THROW(User::FromJson(std::string(200000, '[')), ConversionError);
}

}  // namespace
}  // namespace kavlo
