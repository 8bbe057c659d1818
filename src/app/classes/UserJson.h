#pragma once

#include <optional>
#include <string>

#include "platform/docstore/Value.h"

namespace kavlo {

class AppServices;
class User;

// The reader profile's stored form and its document form.
//
// Stored form, byte for byte: compact JSON (no white space), properties in this order:
//   {"name":"","id":"","email":"","platform":"android","token":"","firstOpen":{},"lastOpen":{},
//    "wishlish":[...],"stories":[{"id":"s1","progress":0.5,"readTime":{},"episodes":[
//    {"id":"e1","progress":0.5,"currentPage":4,"totalPages":10}]}]}
// Times are written as empty objects (no time is kept). Floats are the shortest text that reads
// back to the same single-precision value (std::to_chars), in fixed or exponent notation,
// whichever is shorter, with ".0" added to a text that has neither "." nor an exponent (1 is
// "1.0", 1e20 is "1e+20"). Integers have no decimal point. Texts are escaped as JSON requires
// ('"', '\\' and control characters) and otherwise kept as they are.
class UserJson {
  public:
    static std::string Write(const User& user);

    // Reads a stored form back: a User with its construction values on `device` (its platform:
    // a profile stored without "platform" reads as the device's), then every property found
    // assigned in turn (a repeated property: the last one counts). Property names match exactly;
    // unknown properties are skipped whatever they hold. Each time read from its object becomes
    // the zero time; a time property that is missing keeps its construction value.
    //   texts:      a string; null gives ""
    //   floats:     any JSON number, read as the nearest single-precision value; one beyond the
    //               single-precision range is an error
    //   integers:   a JSON integer within 32 bits (no fraction, no exponent)
    //   lists:      an array (null gives an empty list); wish-list elements must be strings,
    //               story and episode elements objects
    // Gives none for an empty (or all white space) text and for the JSON literal null. Anything
    // else that is not such a profile (bad JSON, a property of the wrong kind) raises
    // ConversionError with the reason and where in the text.
    static std::optional<User> Read(const std::string& text, const AppServices* device = nullptr);

    // The document form: a map with the same property names; times as timestamps, floats as
    // floating numbers holding the same decimal value as the stored text (0.3f gives 0.3, not
    // 0.30000001192...), integers as whole numbers, lists as lists, records as nested maps.
    static DocumentMap ToDocumentMap(const User& user);

    // The stored text of one float as described above; a value that is not finite gives "0.0"
    // (the writer reports it: NaN or infinity would make the whole text unreadable).
    static std::string FloatText(float value);
};

}  // namespace kavlo
