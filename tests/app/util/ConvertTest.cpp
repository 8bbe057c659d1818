/*
 * Pins down how a dynamically typed Value turns into text, a boolean or a 32-bit integer. Each
 * test walks a table of accepted values with their exact results, and the boolean and integer
 * tests add a list of values that must throw ConversionError. The tables also fix where the
 * conversions differ: an empty Value is empty text and false, yet it is an error as an integer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/util/Convert.h"

namespace kavlo {
namespace {

// Gives the nested braces in the tables a definite type, so that Value(Map({...})) is built from a
// DocumentMap.
DocumentMap Map(std::initializer_list<ValueFields::value_type> init) { return DocumentMap(init); }

TEST(Convert, TextForms) {
    struct Case {
        Value value;
        std::string text;
    };
    // Some rows guard precision and order. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so integers must not pass through one. 0.1 + 0.2 needs all 17 digits to read back as
    // the same number. The map is given as b, a and must come out sorted as a, b.
    const Case cases[] = {
        {Value(), ""},
        {Value("abc"), "abc"},
        {Value(" padded "), " padded "},
        {Value(0), "0"},
        {Value(int64_t{-42}), "-42"},
        {Value(int64_t{9'007'199'254'740'993}), "9007199254740993"},
        {Value(true), "True"},
        {Value(false), "False"},
        {Value(0.5), "0.5"},
        {Value(2500.0), "2500"},
        {Value(-1.25), "-1.25"},
        {Value(0.1 + 0.2), "0.30000000000000004"},
        {Value(1e20), "1e+20"},
        {Value(1e-7), "1e-07"},
        {Value(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {Value(std::numeric_limits<double>::infinity()), "Infinity"},
        {Value(-std::numeric_limits<double>::infinity()), "-Infinity"},
        {Value(Timestamp{0, 0}), "1970-01-01T00:00:00Z"},
        {Value(Timestamp{1714566896, 0}), "2024-05-01T12:34:56Z"},
        {Value(Timestamp{1714566896, 500}), "2024-05-01T12:34:56.000000500Z"},
        {Value(Timestamp{-1, 0}), "1969-12-31T23:59:59Z"},
        {Value(Timestamp{951782400, 0}), "2000-02-29T00:00:00Z"},
        {Value(ValueList{}), "[]"},
        {Value(ValueList{"s1", 7, true, Value()}), "[s1, 7, True, ]"},
        {Value(Map({{"b", 2}, {"a", "x"}})), "{a: x, b: 2}"},
    };
    for (const auto& c : cases) EXPECT_EQ(Convert::ToString(c.value), c.text) << c.text;
}

TEST(Convert, BooleanTable) {
    struct Case {
        Value value;
        bool result;
    };
    // Numbers are true unless they equal zero, and -0.0 does equal zero. Texts match in any letter
    // case, with spaces, tabs and line ends around them ignored.
    const Case cases[] = {
        {Value(), false},          {Value(true), true},
        {Value(false), false},     {Value(0), false},
        {Value(1), true},          {Value(int64_t{-3}), true},
        {Value(0.0), false},       {Value(-0.0), false},
        {Value(0.25), true},       {Value("true"), true},
        {Value("TRUE"), true},     {Value("True"), true},
        {Value(" false "), false}, {Value("\tFaLsE\r\n"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Convert::ToBoolean(c.value), c.result) << Convert::ToString(c.value);

    // Text is not read as a number here: Value(1) is true, but Value("1") throws. Blanks are
    // dropped only at the ends, so "tru e" fails. Timestamps, lists and maps have no boolean
    // meaning.
    const Value errors[] = {Value(""),
                            Value("yes"),
                            Value("1"),
                            Value("tru e"),
                            Value(Timestamp{1, 0}),
                            Value(ValueList{true}),
                            Value(Map({{"a", true}}))};
    for (const auto& v : errors)
        EXPECT_THROW(Convert::ToBoolean(v), ConversionError) << Convert::ToString(v);
}

TEST(Convert, ThirtyTwoBitReading) {
    struct Case {
        Value value;
        int32_t result;
    };
    // Both ends of the 32-bit range are included. Surrounding blanks, one sign and leading zeros
    // are accepted, and "0042" is decimal 42, not octal.
    const Case cases[] = {
        {Value(7), 7},
        {Value(int64_t{-2147483648LL}), INT32_MIN},
        {Value(int64_t{2147483647}), INT32_MAX},
        {Value("  12 "), 12},
        {Value("+5"), 5},
        {Value("-0"), 0},
        {Value("0042"), 42},
        {Value(3.0), 3},  // the text form of 3.0 is "3"
    };
    for (const auto& c : cases)
        EXPECT_EQ(Convert::ToInt32(c.value), c.result) << Convert::ToString(c.value);

    // The first two rows lie one step outside the range on either side and must throw, not wrap
    // around. A double goes by its text form, so 2.5 fails as "2.5" where 3.0 passes as "3".
    // Exponents, hexadecimal digits and booleans are refused as well.
    const Value errors[] = {
        Value(int64_t{2147483648LL}),
        Value(int64_t{-2147483649LL}),
        Value("99999999999"),
        Value(""),
        Value(),
        Value("1.5"),
        Value(2.5),
        Value("1e3"),
        Value("+-1"),
        Value("- 1"),
        Value("12a"),
        Value(true),
        Value(ValueList{1}),
        Value("0x10"),
    };
    for (const auto& v : errors)
        EXPECT_THROW(Convert::ToInt32(v), ConversionError) << Convert::ToString(v);
}

}  // namespace
}  // namespace kavlo
