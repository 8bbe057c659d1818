#pragma once

#include <string>

struct mosquitto;

namespace kavlo {

struct PushSettings;

// What the push adapter's classes share about libmosquitto. Only the mqtt adapter includes it.
class MosquittoLibrary {
  public:
    // Initialises the library once per process (its own init is not thread-safe).
    static void Init();
    // The text of a libmosquitto result code (errno's text for MOSQ_ERR_ERRNO).
    static std::string ErrorText(int rc);
    // Turns TLS on for `mosq`, verifying the broker's certificate and host name against
    // settings.caFile / caPath, or the system's certificates when both are empty.
    static bool SetUpTls(mosquitto* mosq, const PushSettings& settings, std::string& why);
};

}  // namespace kavlo
