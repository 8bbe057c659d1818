/*
 * Checks the conversion between timestamps, held as seconds since 1970 plus nanoseconds, and their
 * text form in both directions. Format writes UTC with a chosen number of fraction digits; Parse
 * also takes offsets and gives an empty optional for bad text. The last test joins the two at the
 * ends of the supported range.
 */
#include <gtest/gtest.h>

#include "platform/docstore/TimestampText.h"

namespace kavlo {
namespace {

// 2026-03-01T08:30:00Z
constexpr int64_t kMorning = 1772353800;

TEST(TimestampText, WritesUtcWithTheAskedFraction) {
    const Timestamp t{kMorning, 250'000'000};
    EXPECT_EQ(TimestampText::Format(t), "2026-03-01T08:30:00.250000000Z");
    EXPECT_EQ(TimestampText::Format(t, 6), "2026-03-01T08:30:00.250000Z");
    EXPECT_EQ(TimestampText::Format(t, 0), "2026-03-01T08:30:00Z");
    EXPECT_EQ(TimestampText::Format({kMorning, 999'999'999}, 3), "2026-03-01T08:30:00.999Z")
        << "cut, not rounded";
    // With kNanosUnlessWhole the fraction is nine digits or absent: 250'000'000 ns is written in
    // full, 0 ns leaves out the dot as well.
    EXPECT_EQ(TimestampText::Format(t, TimestampText::kNanosUnlessWhole),
              "2026-03-01T08:30:00.250000000Z");
    EXPECT_EQ(TimestampText::Format({kMorning, 0}, TimestampText::kNanosUnlessWhole),
              "2026-03-01T08:30:00Z");
    EXPECT_EQ(TimestampText::Format({-1, 0}, 0), "1969-12-31T23:59:59Z");
}

TEST(TimestampText, ReadsZAndOffsets) {
    struct Case {
        const char* text;
        Timestamp expected;
    };
    // Offsets are subtracted to reach UTC: 10:30 at +02:00 is 08:30. The day may change too: 00:15
    // on 2 March at +15:45 is 08:30 on 1 March.
    const Case cases[] = {
        {"2026-03-01T08:30:00Z", {kMorning, 0}},
        {"2026-03-01t08:30:00z", {kMorning, 0}},
        {"2026-03-01T10:30:00+02:00", {kMorning, 0}},
        {"2026-03-01T03:00:00-05:30", {kMorning, 0}},
        {"2026-03-01T08:30:00+00:00", {kMorning, 0}},
        {"2026-03-01T00:30:00.5-08:00", {kMorning, 500'000'000}},
        {"2026-03-01T08:30:00.000000001Z", {kMorning, 1}},
        {"2026-03-02T00:15:00+15:45", {kMorning, 0}},
        {"2024-02-29T00:00:00Z", {1709164800, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = TimestampText::Parse(c.text);
        // Must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(TimestampText, RefusesWhatIsNotATime) {
    // Each text breaks one rule, such as a missing zone, an offset without two-digit hours and a
    // colon, ten fraction digits, 29 February in a common year or second 60.
    for (const char* text :
         {"", "2026-03-01", "2026-03-01T08:30:00", "2026-03-01 08:30:00Z",
          "2026-03-01T08:30:00+2:00", "2026-03-01T08:30:00+0200", "2026-03-01T08:30:00+24:00",
          "2026-03-01T08:30:00+02:60", "2026-03-01T08:30:00Zjunk", "2026-03-01T08:30:00.Z",
          "2026-03-01T08:30:00.1234567891Z", "2026-13-01T08:30:00Z", "2025-02-29T08:30:00Z",
          "2026-03-01T24:00:00Z", "2026-03-01T08:30:60Z", "0000-01-01T00:00:00Z",
          "2026-03-01T08:30:00+02:00:00"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TimestampText::Parse(text).has_value());
    }
}

TEST(TimestampText, WhatItWritesItReadsBack) {
    // The default format keeps all nine digits, so 123'456'789 ns comes back exact.
    for (const Timestamp t : {Timestamp{0, 0}, Timestamp{kMorning, 123'456'789},
                              Timestamp{TimestampText::kMinSeconds, 0},
                              Timestamp{TimestampText::kMaxSeconds, 999'999'999}}) {
        const auto back = TimestampText::Parse(TimestampText::Format(t));
        ASSERT_TRUE(back.has_value()) << TimestampText::Format(t);
        EXPECT_EQ(*back, t);
    }
}

}  // namespace
}  // namespace kavlo
