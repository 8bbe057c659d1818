#include "platform/docstore/DocumentStoreFactory.h"

#include <stdexcept>

#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/ServiceDocumentStore.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/net/ServiceClient.h"
#include "platform/services/Configuration.h"

namespace kavlo {

DocumentStoreSettings DocumentStoreSettings::FromConfiguration(const Configuration& config,
                                                               const std::string& fallbackUrl) {
    DocumentStoreSettings settings;
    settings.url = config.EnvOr("KAVLO_STORE_URL", "store.url", fallbackUrl);
    settings.password = config.EnvOr("KAVLO_STORE_PASSWORD", "store.password");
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

std::unique_ptr<DocumentStore> DocumentStoreFactory::Open(const DocumentStoreSettings& settings) {
    const std::string& url = settings.url;
    if (url.rfind("sqlite:", 0) == 0) {
        const std::string file = url.substr(7);
        if (file.empty()) throw std::invalid_argument("The store address sqlite: names no file");
        SqliteStoreOptions options;
        options.file = file;
        options.busyTimeout = settings.busyTimeout;
        options.requestTimeout = settings.requestTimeout;
        return std::make_unique<SqliteDocumentStore>(options);
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0 ||
        (url.find("://") == std::string::npos && url.find('=') != std::string::npos)) {
        PostgresStoreOptions options;
        options.connection = url;
        options.password = settings.password;
        options.connectTimeout = settings.connectTimeout;
        options.requestTimeout = settings.requestTimeout;
        return std::make_unique<PostgresDocumentStore>(options);
    }
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
        ServiceClient::Options options;
        options.baseUrl = url;
        options.connectTimeout = settings.connectTimeout;
        options.timeout = settings.requestTimeout;
        if (settings.keptFolder.empty())
            throw std::invalid_argument(
                "The catalogue service needs a folder for its kept answers");
        return std::make_unique<ServiceDocumentStore>(std::make_unique<ServiceClient>(options),
                                                      settings.keptFolder);
    }
    const auto colon = url.find(':');
    throw std::invalid_argument(colon == std::string::npos || colon > 20
                                    ? std::string("The store address is neither sqlite:PATH, a "
                                                  "postgresql:// URI nor an http(s):// service")
                                    : "Unknown kind of store address \"" + url.substr(0, colon) +
                                          ":\" (use sqlite:PATH or postgresql://...)");
}

}  // namespace kavlo
