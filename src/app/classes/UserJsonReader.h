#pragma once

#include <optional>
#include <string>

namespace kavlo {

class AppServices;
class User;

// Reads the stored form of a reader profile straight into a User, one event of the JSON reader
// at a time (no tree of the text is built). UserJson::Read describes what it accepts; the first
// fault found (bad JSON, a property of the wrong kind) raises ConversionError with the reason
// and where in the text.
class UserJsonReader {
  public:
    // Nesting the reader accepts (a profile itself nests 5 deep); deeper texts are refused.
    static constexpr size_t MaxDepth = 512;

    static std::optional<User> Read(const std::string& text, const AppServices* device);
};

}  // namespace kavlo
