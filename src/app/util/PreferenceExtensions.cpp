/*
 * Packs colours into a Base64 text and booleans into an integer, and reads them back. SetColor
 * goes through EncodeFloats and GetColor through DecodeFloats, so both sides must agree on the
 * kind byte and the byte order.
 */
#include "app/util/PreferenceExtensions.h"

#include <bit>
#include <cstdint>

#include "app/util/Base64.h"
#include "platform/log/Log.h"
#include "platform/prefs/PreferenceStore.h"

namespace kavlo {
namespace {

// The kind byte that marks an array of 32-bit floats.
constexpr uint8_t kFloatArray = 0;

}  // namespace

std::string PreferenceExtensions::EncodeFloats(const std::vector<float>& floats) {
    std::vector<uint8_t> bytes;
    bytes.reserve(1 + 4 * floats.size());
    bytes.push_back(kFloatArray);
    for (float f : floats) {
        const auto bits = std::bit_cast<uint32_t>(f);
        // Shifting out the lowest byte first gives the same text whatever the machine's byte
        // order: 1.0f has the bits 0x3F800000 and is written as 00 00 80 3F.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return Base64::Encode(bytes);
}

std::optional<std::vector<float>> PreferenceExtensions::DecodeFloats(
    const std::string& key, const std::vector<uint8_t>& bytes) {
    const auto count = static_cast<int64_t>(bytes.size());
    // The signed count makes an empty array fail here, since -1 % 4 is -1 and not 0; bytes[0]
    // below is therefore read only when it exists.
    if ((count - 1) % 4 != 0) {
        Log::Error("Corrupt preference file for " + key);
        return std::nullopt;
    }
    if (bytes[0] != kFloatArray) {
        Log::Error(key + " is not a " + "Float" + " array");
        return std::nullopt;
    }
    std::vector<float> floats;
    for (size_t i = 1; i + 4 <= bytes.size(); i += 4) {
        const uint32_t bits = uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 |
                              uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 3]} << 24;
        floats.push_back(std::bit_cast<float>(bits));
    }
    return floats;
}

void PreferenceExtensions::SetColor(PreferenceStore* prefs, const std::string& key, Color color) {
    if (prefs) prefs->SetString(key, EncodeFloats({color.r, color.g, color.b, color.a}));
}

Color PreferenceExtensions::GetColor(const PreferenceStore* prefs, const std::string& key,
                                     Color defaultValue) {
    if (!prefs || !prefs->HasKey(key)) return defaultValue;
    const auto bytes = Base64::Decode(prefs->GetString(key));
    if (!bytes) {
        // The app never writes such a text; it is read as if nothing were stored.
        Log::Error("The preference {0} holds no Base64 text; the default colour is used", key);
        return defaultValue;
    }
    const auto floats = DecodeFloats(key, *bytes);
    // The size test guards the four indexed reads below: a lone kind byte decodes to an empty
    // vector and ends here.
    if (!floats || floats->size() < 4) return Color::Clear();
    return {(*floats)[0], (*floats)[1], (*floats)[2], (*floats)[3]};
}

void PreferenceExtensions::SetBool(PreferenceStore* prefs, const std::string& key, bool value) {
    if (prefs) prefs->SetInt(key, value ? 1 : 0);
}

bool PreferenceExtensions::GetBool(const PreferenceStore* prefs, const std::string& key,
                                   bool defaultValue) {
    if (!prefs) return defaultValue;
    // The default takes the same integer form as a stored value, so for an absent key the
    // comparison gives it back unchanged.
    return prefs->GetInt(key, defaultValue ? 1 : 0) == 1;
}

}  // namespace kavlo
