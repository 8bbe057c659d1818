#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/docstore/Value.h"

namespace kavlo {

// The conversions every reader of a document value goes through: the text form of a value, its
// boolean reading and its 32-bit integer reading. Failures raise ConversionError.
//
// Text forms (ToString):
//   none                "" (empty text)
//   text                the text unchanged
//   whole number        decimal digits, "-" in front when negative ("-42")
//   boolean             "True" or "False"
//   floating number     the shortest decimal text that reads back to the same double, with "."
//                       as the separator whatever the locale; fixed or exponent notation,
//                       whichever is shorter ("0.5", "2500", "1e+20", "1e-07"); "NaN",
//                       "Infinity", "-Infinity" for the non-finite values
//   timestamp           UTC in ISO 8601: "2024-05-01T12:34:56Z", with nine digits of
//                       nanoseconds when they are not zero ("2024-05-01T12:34:56.000000500Z")
//   list                the elements' text forms between brackets, separated by ", "
//                       ("[s1, s2, 7]"; "[]" when empty)
//   map                 "{key: value, ...}" with the values' text forms, keys in ascending order
class Convert {
  public:
    static std::string ToString(const Value& value);
    static std::string ToString(double number);
    static std::string ToString(const Timestamp& time);

    // Boolean reading: none gives false; a boolean its value; a whole or floating number true
    // when not zero; a text true for "true" and false for "false" in any letter case with
    // surrounding white space ignored. Any other text, a list, a map or a timestamp raises
    // ConversionError.
    static bool ToBoolean(const Value& value);

    // 32-bit integer reading: the value's text form parsed as a signed decimal integer, white
    // space around it and one leading "+" or "-" allowed. Anything else (a fraction, an exponent,
    // a value out of range, an empty text) raises ConversionError.
    static int32_t ToInt32(const Value& value);
    static int32_t ParseInt32(std::string_view text);

    // Text with ASCII white space (space, tab, line feed, vertical tab, form feed, carriage
    // return) removed from both ends.
    static std::string_view Trim(std::string_view text);
};

}  // namespace kavlo
