#pragma once

#include <optional>
#include <string>

#include "app/classes/User.h"

namespace kavlo {

// The reader's document on the service: the profile's stored form (the same properties, in the
// same order) with one more property, "changes", holding what the merge needs (ProfileChanges,
// in its service form).
class ReaderDocument {
  public:
    static std::string Write(const User& user);
    // The profile and its changes, none of them pending (the service holds them); none for an
    // empty text. A text that is not such a document raises ConversionError.
    static std::optional<User> Read(const std::string& text);
};

}  // namespace kavlo
