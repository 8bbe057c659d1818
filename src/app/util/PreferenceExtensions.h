#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace kavlo {

class PreferenceStore;

// Colours and booleans in a preference store, in the app's stored form.
//
// A colour is a text: the Base64 of 17 bytes, the kind byte 0 (an array of 32-bit floats)
// followed by red, green, blue and alpha as little-endian IEEE-754 single-precision floats, so
// 24 characters ("AAAAgD8AAIA/AACAPwAAgD8=" is opaque white). A boolean is the integer 1 or 0.
// Main thread; without a preference store, reads give the default and writes do nothing.
class PreferenceExtensions {
  public:
    static void SetColor(PreferenceStore* prefs, const std::string& key, Color color);
    // The default when the key is absent. A stored text that is no Base64 gives the default and
    // an error line. A byte array of the wrong length (byte count - 1 not a multiple of 4) logs
    // "Corrupt preference file for " + key, one with another kind byte logs
    // key + " is not a Float array"; both, like an array of fewer than four floats, read as
    // transparent black (0, 0, 0, 0). Floats after the fourth are ignored.
    static Color GetColor(const PreferenceStore* prefs, const std::string& key, Color defaultValue);

    static void SetBool(PreferenceStore* prefs, const std::string& key, bool value);
    // The integer under the key (default 1 or 0 by `defaultValue`); only 1 is true.
    static bool GetBool(const PreferenceStore* prefs, const std::string& key, bool defaultValue);

    // The stored form of a float array, and its reading (as GetColor describes, logging under
    // `key`); none where GetColor gives transparent black.
    static std::string EncodeFloats(const std::vector<float>& floats);
    static std::optional<std::vector<float>> DecodeFloats(const std::string& key,
                                                          const std::vector<uint8_t>& bytes);
};

}  // namespace kavlo
