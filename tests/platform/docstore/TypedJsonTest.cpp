/*
 * Checks the JSON text in which documents are stored, and the keys made for indexed fields. Write
 * and Parse must be exact inverses: integers stay apart from doubles, timestamps travel as a
 * "$timestamp" object, and maps that merely look like one stay maps. Input that cannot be
 * represented raises ConversionError in either direction, with a reason in the message when
 * reading. The index key tests check that different kinds and values get different keys, and that
 * values which cannot be indexed get none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/docstore/DocumentIndexKey.h"
#include "platform/docstore/TypedJson.h"

namespace kavlo {
namespace {

TEST(TypedJson, WritesEveryKindOnOneLine) {
    DocumentMap episode{{"id", "e1"}, {"index", 1}, {"ad", false}};
    // The fields are listed out of order on purpose: the expected text has them sorted by name, so
    // equal documents give equal text. The double 2.0 is written as 2.0 and not 2, because the
    // bare digit would read back as an integer.
    DocumentMap doc{
        {"name", "A \"quoted\"\nline"},
        {"publish", true},
        {"views", int64_t{1}},
        {"ratio", 2.0},
        {"small", 1e-7},
        {"big", 1e300},
        {"updateTime", Timestamp{1797972420, 123456789}},
        {"episodes", ValueList{Value(episode)}},
        {"gone", Value()},
        {"empty", ValueList{}},
        {"nested", DocumentMap{}},
    };
    EXPECT_EQ(TypedJson::Write(doc),
              R"({"big":1e+300,"empty":[],"episodes":[{"ad":false,"id":"e1","index":1}],)"
              R"("gone":null,"name":"A \"quoted\"\nline","nested":{},"publish":true,"ratio":2.0,)"
              R"("small":1e-07,"updateTime":{"$timestamp":"2026-12-22T20:47:00.123456789Z"},)"
              R"("views":1})");
}

TEST(TypedJson, TimestampsAreUtcWithNineDigits) {
    // Nanoseconds count forward from the second, also before 1970: {-1, 999999999} is one
    // nanosecond before the epoch. The year 2000 has a 29 February because it divides by 400.
    const std::pair<Timestamp, const char*> cases[] = {
        {{0, 0}, "1970-01-01T00:00:00.000000000Z"},
        {{-1, 999999999}, "1969-12-31T23:59:59.999999999Z"},
        {{951782400, 1}, "2000-02-29T00:00:00.000000001Z"},
        {{-62135596800, 0}, "0001-01-01T00:00:00.000000000Z"},
        {{253402300799, 0}, "9999-12-31T23:59:59.000000000Z"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(TypedJson::FormatTimestamp(time), text);
        EXPECT_EQ(TypedJson::ParseTimestamp(text), time) << text;
    }
    EXPECT_FALSE(TypedJson::ParseTimestamp("2001-02-29T00:00:00Z")) << "not a leap year";
    EXPECT_FALSE(TypedJson::ParseTimestamp("2000-01-01T24:00:00Z"));
    EXPECT_FALSE(TypedJson::ParseTimestamp("2000-01-01T00:00:60Z"));
    // An offset from UTC is taken off.
    EXPECT_EQ(TypedJson::ParseTimestamp("2026-12-22T22:47:00+02:00"),
              TypedJson::ParseTimestamp("2026-12-22T20:47:00Z"));
    // A dot needs at least one digit after it, years start at 0001, and the separator must be a T,
    // not a space.
    EXPECT_FALSE(TypedJson::ParseTimestamp("2000-01-01T00:00:00.Z"));
    EXPECT_FALSE(TypedJson::ParseTimestamp("0000-01-01T00:00:00Z"));
    EXPECT_FALSE(TypedJson::ParseTimestamp("2000-01-01 00:00:00Z"));
}

TEST(TypedJson, RoundTripsKindsAndExactValues) {
    // Values at the edges of each kind. 0.1 + 0.2 needs 17 digits to survive, 5e-324 is the
    // smallest double above zero, and d5 is a whole number that must still return as a double. The
    // text "a\0b" is given its length, as a plain literal would end at the NUL.
    DocumentMap doc{
        {"t", ""},
        {"i", std::numeric_limits<int64_t>::min()},
        {"j", std::numeric_limits<int64_t>::max()},
        {"d1", 0.1 + 0.2},
        {"d2", -0.0},
        {"d3", 5e-324},
        {"d4", std::numeric_limits<double>::max()},
        {"d5", 123456789012345678.0},
        {"w", 3.0},
        {"ts0", Timestamp{0, 0}},
        {"tsLow", Timestamp{-62135596800, 0}},           // 0001-01-01
        {"tsHigh", Timestamp{253402300799, 999999999}},  // 9999-12-31T23:59:59.999999999
        {"list",
         ValueList{Value(1), Value(1.0), Value("1"), Value(true), Value(), Value(ValueList{})}},
        {"deep", DocumentMap{{"a", DocumentMap{{"b", ValueList{Value(DocumentMap{{"c", 1}})}}}}}},
        {"nul", std::string("a\0b", 3)},
    };
    const std::string text = TypedJson::Write(doc);
    const DocumentMap back = TypedJson::Parse(text);
    EXPECT_TRUE(back.SameContent(doc)) << text;
    EXPECT_TRUE(back.At("w").IsDouble());
    // -0.0 == 0.0 holds, so only the sign bit shows whether the minus was kept.
    EXPECT_TRUE(std::signbit(back.At("d2").AsDouble()));
    // Writing the parsed document again must give the same bytes, which shows that the text form
    // is stable.
    EXPECT_EQ(TypedJson::Write(back), text);

    // The seed is fixed, so each run tries the same numbers and a failure can be repeated. Random
    // bit patterns reach all sizes of double, including the tiny subnormal ones, which evenly
    // spread values would hardly touch.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // An exponent of all ones means infinity or NaN, which JSON cannot hold. That is about 1
        // pattern in 2048, so some ten of the 20000 are skipped.
        if (!std::isfinite(d)) continue;
        const Value v = TypedJson::ParseValue(TypedJson::WriteValue(Value(d)));
        ASSERT_TRUE(v.IsDouble());
        const double got = v.AsDouble();
        // Compares bits rather than values, so a lost sign on zero or an error in the last digit
        // is caught.
        ASSERT_EQ(std::memcmp(&d, &got, sizeof d), 0) << TypedJson::WriteValue(Value(d));
    }
}

TEST(TypedJson, MapsThatLookLikeTimestampsStayMaps) {
    // A timestamp is written as an object whose single key is "$timestamp", so a user's map of
    // that shape could be mistaken for one. These maps, and those using "$map" at several depths,
    // must come back as the maps they were.
    const ValueList tricky{
        Value(DocumentMap{{"$timestamp", "2026-12-22T20:47:00Z"}}),
        Value(DocumentMap{{"$map", DocumentMap{{"x", 1}}}}),
        Value(DocumentMap{{"$map", DocumentMap{{"$timestamp", "not a time"}}}}),
        Value(DocumentMap{{"$map", 5}}),
        Value(DocumentMap{{"$timestamp", 5}, {"other", 1}}),
        Value(DocumentMap{{"$map", DocumentMap{{"$timestamp", "x"}}}, {"b", 2}}),
        Value(DocumentMap{{"$map", DocumentMap{{"$map", DocumentMap{{"$timestamp", "y"}}}}}}),
    };
    for (const auto& v : tricky) {
        const std::string text = TypedJson::WriteValue(v);
        const Value back = TypedJson::ParseValue(text);
        EXPECT_TRUE(back.Equals(v)) << text << " read back as " << TypedJson::WriteValue(back);
    }
    // A document whose only field is "$timestamp" is still a document.
    DocumentMap doc{{"$timestamp", "x"}};
    // At the top level the text must give a document, so this single field may not turn the whole
    // document into a timestamp.
    EXPECT_TRUE(TypedJson::Parse(TypedJson::Write(doc)).SameContent(doc));
}

TEST(TypedJson, ReadsWhatAnOperatorTypes) {
    const std::string text =
        R"( { "n": 7, "f": 7.0, "e": 7E2, "t": {"$timestamp": "2026-01-02T03:04:05Z"},
              "u": {"$timestamp": "2026-01-02T03:04:05.5Z"}, "s": "\u00e9\ud83d\ude00",
              "q": "a\"b\\c\n", "l": [1, "x\ty", {"k": "v"}] } )";
    const auto doc = TypedJson::Parse(text);
    // Read in place, where unescaping shortens strings inside the text itself.
    std::string inPlace = text;
    // ParseInto works inside the buffer it is given, so it gets a copy and the text parsed above
    // stays intact.
    EXPECT_TRUE(TypedJson::ParseInto(inPlace).SameContent(doc));
    EXPECT_EQ(doc.At("q").AsText(), "a\"b\\c\n");
    EXPECT_TRUE(doc.At("n").IsInteger());
    // The spelling decides the kind: 7 is an integer, while 7.0 and 7E2 are doubles although both
    // are whole.
    EXPECT_TRUE(doc.At("f").IsDouble());
    EXPECT_EQ(doc.At("e").AsDouble(), 700.0);
    EXPECT_EQ(doc.At("t").AsTimestamp(), (Timestamp{1767323045, 0}));
    EXPECT_EQ(doc.At("u").AsTimestamp(), (Timestamp{1767323045, 500000000}));
    EXPECT_EQ(doc.At("s").AsText(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(TypedJson, RefusesMalformedInputWithAReason) {
    // Pairs of input and a fragment of the expected message. 9223372036854775808 is one more than
    // an int64_t can hold and must not slip through as a double. The 200000 brackets must get the
    // same orderly answer as the 200, not exhaust the stack.
    const std::pair<std::string, const char*> cases[] = {
        {"", "empty"},
        {"{\"a\":1", "Missing"},
        {"{\"a\":1} x", "not be followed"},
        {"[1,2]", "not a JSON object"},
        {"{\"a\":1,\"a\":2}", "duplicate key"},
        {"{\"a\":9223372036854775808}", "whole number"},
        {"{\"a\":1e400}", "too big"},
        {"{\"a\":NaN}", "Invalid value"},
        {"{\"a\":{\"$timestamp\":\"2026-02-30T00:00:00Z\"}}", "bad timestamp"},
        {"{\"a\":{\"$timestamp\":\"2026-01-01T00:00:00+1:00\"}}", "bad timestamp"},
        {"{\"a\":{\"$timestamp\":\"2026-01-01T00:00:00.1234567890Z\"}}", "bad timestamp"},
        {"{\"a\":{\"$timestamp\":1}}", "needs a text"},
        {"{\"a\":\"\xff\"}", "Invalid encoding"},
        {std::string("{}\0{}", 5), "NUL"},
        {std::string(200, '[') + std::string(200, ']'), "nested more than"},
        {std::string(200000, '[') + std::string(200000, ']'), "nested more than"},
        // Lone surrogates: the reader refuses a high one itself; a low one unescapes to text
        // that is not UTF-8, refused once unescaped.
        {R"({"a":"\udc00"})", "not UTF-8"},
        {R"({"\udfff":1})", "key that is not UTF-8"},
        {R"({"a":"\ud800"})", "surrogate"},
        {R"({"a":"x\ud800y"})", "surrogate"},
        {"{\"a\":[\"caf\xC3\xA9\",\"\\udc00\"]}", "not UTF-8"},
    };
    for (const auto& [text, reason] : cases) {
        try {
            TypedJson::Parse(text);
            // Reached only if Parse accepted the text. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << text;
        } catch (const ConversionError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

TEST(TypedJson, RefusesValuesItCannotHold) {
    // Each timestamp lies just outside its range: one second before year 1, one second after year
    // 9999, and nanoseconds above 999'999'999 or below 0. The byte 0xFF never occurs in UTF-8 and
    // is refused both as text and as a key.
    const Value cases[] = {
        Value(std::numeric_limits<double>::quiet_NaN()),
        Value(std::numeric_limits<double>::infinity()),
        Value(Timestamp{-62135596801, 0}),
        Value(Timestamp{253402300800, 0}),
        Value(Timestamp{0, 1'000'000'000}),
        Value(Timestamp{0, -1}),
        Value(std::string("\xff")),
        Value(DocumentMap{{"\xff", 1}}),
    };
    for (const auto& v : cases) EXPECT_THROW(TypedJson::WriteValue(v), ConversionError);
    Value deep(1);
    // Wraps the integer in MaxDepth + 1 lists, so the writer refuses such nesting just as the
    // reader does.
    for (int i = 0; i < TypedJson::MaxDepth + 1; ++i) deep = Value(ValueList{deep});
    EXPECT_THROW(TypedJson::WriteValue(deep), ConversionError);
}

TEST(DocumentIndexKey, SameKindAndValueOnly) {
    // The key is optional; value() throws if there is none, so this helper is only for values that
    // can be indexed.
    const auto key = [](const Value& v) { return DocumentIndexKey::For("f", v).value(); };
    EXPECT_EQ(key(Value(true)), "true");
    EXPECT_NE(key(Value(1)), key(Value(1.0)));
    EXPECT_NE(key(Value(1)), key(Value(true)));
    EXPECT_NE(key(Value("1")), key(Value(1)));
    // The two zeros compare equal, so they must share a key although they are stored differently.
    EXPECT_EQ(key(Value(-0.0)), key(Value(0.0)));
    EXPECT_NE(key(Value(Timestamp{1, 0})), key(Value(Timestamp{1, 1})));
    const std::string longText(1000, 'x');
    EXPECT_LE(key(Value(longText)).size(), DocumentIndexKey::MaxKeyBytes);
    // The texts differ only in their last character, so a key made by cutting off the long text
    // would wrongly match.
    EXPECT_NE(key(Value(longText)), key(Value(longText + "y")));
    EXPECT_FALSE(DocumentIndexKey::For("f", Value(ValueList{})));
    EXPECT_FALSE(DocumentIndexKey::For("f", Value(DocumentMap{})));
    // The value 1 is fine here; it is the field name of 300 characters that leaves no key.
    EXPECT_FALSE(DocumentIndexKey::For(std::string(300, 'f'), Value(1)));
}

}  // namespace
}  // namespace kavlo
