/*
 * Reads the store settings from the environment and configuration, and builds the embedded SQLite
 * store from them. It depends on no other adapter, so a program can use this part alone.
 */
#include <stdexcept>

#include "platform/docstore/DocumentStoreFactory.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/services/Configuration.h"

namespace kavlo {

DocumentStoreSettings DocumentStoreSettings::FromConfiguration(const Configuration& config,
                                                               const std::string& fallbackUrl) {
    DocumentStoreSettings settings;
    settings.url = config.EnvOr("KAVLO_STORE_URL", "store.url", fallbackUrl);
    settings.password = config.EnvOr("KAVLO_STORE_PASSWORD", "store.password");
    // One day in seconds; the millisecond settings use Day * 1000, the same span as 86,400,000 ms.
    // Only the busy timeout passes 0 as its lower bound, where the other two pass 1.
    constexpr int64_t Day = 86400;
    settings.connectTimeout =
        std::chrono::seconds(config.GetWholeNumber("store.connectTimeoutSeconds", 5, 1, Day));
    settings.requestTimeout = std::chrono::milliseconds(
        config.GetWholeNumber("store.requestTimeoutMs", 15000, 1, Day * 1000));
    settings.busyTimeout = std::chrono::milliseconds(
        config.GetWholeNumber("store.busyTimeoutMs", 5000, 0, Day * 1000));
    return settings;
}

std::string DocumentStoreFactory::DefaultUrl(const std::filesystem::path& dataDir) {
    return "sqlite:" + (dataDir / "catalogue.sqlite").string();
}

bool DocumentStoreFactory::IsEmbedded(const std::string& url) {
    // A prefix test at position 0; it is case-sensitive, so "SQLITE:x" is not embedded.
    return url.rfind("sqlite:", 0) == 0;
}

std::unique_ptr<DocumentStore> DocumentStoreFactory::OpenEmbedded(
    const DocumentStoreSettings& settings) {
    if (!IsEmbedded(settings.url))
        throw std::invalid_argument("The store address is not sqlite:PATH");
    // Drops the 7 characters of "sqlite:", so "sqlite:data/c.sqlite" gives the path
    // "data/c.sqlite".
    const std::string file = settings.url.substr(7);
    // Refused here because SQLite takes an empty file name as a request for a temporary database.
    if (file.empty()) throw std::invalid_argument("The store address sqlite: names no file");
    SqliteStoreOptions options;
    options.file = file;
    options.busyTimeout = settings.busyTimeout;
    options.requestTimeout = settings.requestTimeout;
    return std::make_unique<SqliteDocumentStore>(options);
}

}  // namespace kavlo
