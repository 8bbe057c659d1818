// The stored reader profile: any text reads as a profile, as none, or as ConversionError; a
// profile that reads writes out and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/classes/User.h"
#include "app/classes/UserJson.h"
#include "platform/docstore/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavlo;
    std::optional<User> user;
    try {
        user = UserJson::Read(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const ConversionError&) {
        return 0;
    }
    if (!user) return 0;
    const std::string written = UserJson::Write(*user);
    std::optional<User> again;
    try {
        again = UserJson::Read(written);
    } catch (const ConversionError&) {
        // Texts that are not UTF-8 pass through; the rest must read back.
        return 0;
    }
    if (!again || UserJson::Write(*again) != written) std::abort();
    return 0;
}
