/*
 * Wraps the libmosquitto calls shared by the push code: one-time start, error texts and TLS setup,
 * reporting failures as text.
 */
#include "platform/push/MosquittoLibrary.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/push/PushSettings.h"

namespace kavlo {

void MosquittoLibrary::Init() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string MosquittoLibrary::ErrorText(int rc) {
    // The general code only says that a system call failed; errno holds the reason, so ask before
    // another call overwrites it.
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
}

bool MosquittoLibrary::SetUpTls(mosquitto* mosq, const PushSettings& settings, std::string& why) {
    int rc = MOSQ_ERR_SUCCESS;
    if (settings.caFile.empty() && settings.caPath.empty()) {
        rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else {
        rc = mosquitto_tls_set(mosq, settings.caFile.empty() ? nullptr : settings.caFile.c_str(),
                               settings.caPath.empty() ? nullptr : settings.caPath.c_str(), nullptr,
                               nullptr, nullptr);
    }
    // Runs after a successful step only, so `why` names the first failure.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(mosq, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        why = ErrorText(rc);
        return false;
    }
    return true;
}

}  // namespace kavlo
