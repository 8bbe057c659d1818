#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/docstore/Value.h"

namespace kavlo {

// The typed JSON text of document values: one line, and every value reads back with the kind
// it was written with.
//
//   text       "a string"
//   boolean    true / false
//   whole      42                      (a JSON integer: no decimal point, no exponent)
//   floating   42.0, 1e+300            (always a decimal point or an exponent; the shortest text
//                                       that reads back to the same 64-bit value)
//   timestamp  {"$timestamp": "2026-12-22T20:47:00.123456789Z"}   (UTC, nine digits)
//   list       [ ... ]
//   map        { ... }                 (keys in their sorted order)
//   none       null
//
// A map whose only key is "$timestamp" or "$map" is written {"$map": {...}} so that it cannot
// be taken for a timestamp. The stored form of both document store adapters.
class TypedJson {
  public:
    // Maps deeper than this (lists and maps inside each other) are refused both ways.
    static constexpr int MaxDepth = 100;

    // Throws ConversionError for what typed JSON cannot hold: a floating number that is not
    // finite, a timestamp outside years 1 to 9999 or with nanoseconds outside 0..999,999,999,
    // text that is not UTF-8, nesting deeper than MaxDepth.
    static std::string Write(const DocumentMap& fields);
    static std::string WriteValue(const Value& value);
    // Appends to `out`.
    static void Write(const DocumentMap& fields, std::string& out);

    // Reads typed JSON text; throws ConversionError with the position and the reason for
    // malformed JSON, numbers out of range, bad timestamps, duplicate keys, and (Parse) a text
    // that is not one JSON object.
    static DocumentMap Parse(std::string_view text);
    static Value ParseValue(std::string_view text);
    // Parse, reading `text` in place: what it holds afterwards is unspecified.
    static DocumentMap ParseInto(std::string& text);

    // "2026-12-22T20:47:00.123456789Z"; throws ConversionError out of range (as above).
    static std::string FormatTimestamp(const Timestamp& time);
    // RFC 3339 (TimestampText::Parse): "Z" or an offset such as "+02:00"; nullopt otherwise.
    static std::optional<Timestamp> ParseTimestamp(std::string_view text);
};

}  // namespace kavlo
