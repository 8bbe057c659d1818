#include "server/ServerSettings.h"

#include "platform/services/Configuration.h"

namespace kavlo {

ServerSettings ServerSettings::FromConfiguration(const Configuration& config) {
    ServerSettings s;
    s.http.bindAddress = config.GetString("server.bind", s.http.bindAddress);
    s.http.port = static_cast<int>(config.GetInt("server.port", s.http.port));
    s.http.threads = static_cast<int>(config.GetInt("server.threads", s.http.threads));
    s.http.maxBodyBytes = static_cast<size_t>(config.GetInt("server.maxBodyBytes", s.http.maxBodyBytes));
    s.http.trustForwardedFor = config.GetBool("server.trustForwardedFor", false);
    s.http.tlsCertificateFile = config.GetString("server.tlsCertificateFile");
    s.database.connection = config.EnvOr("KAVLO_SERVER_DB_URL", "server.database");
    s.database.password = config.EnvOr("KAVLO_SERVER_DB_PASSWORD", "server.databasePassword");
    s.database.statementTimeout =
        std::chrono::milliseconds(config.GetInt("server.statementTimeoutMs", 15000));
    s.databaseConnections =
        static_cast<size_t>(config.GetInt("server.databaseConnections", s.databaseConnections));
    s.cacheMaxAge = std::chrono::seconds(config.GetInt("server.cacheMaxAgeSeconds", 60));
    s.cacheBytes = static_cast<size_t>(config.GetInt("server.cacheBytes", s.cacheBytes));
    s.linkCreationsPerMinute =
        static_cast<int>(config.GetInt("server.linkCreationsPerMinute", s.linkCreationsPerMinute));
    s.maxEventsPerBatch = static_cast<size_t>(config.GetInt("server.maxEventsPerBatch", 500));
    std::string domain = config.GetString("deployment.deeplinkDomain", "https://kavlo.link.example/");
    while (!domain.empty() && domain.back() == '/') domain.pop_back();
    s.linkDomain = domain;
    s.stores.iosWebHost = config.GetString("deployment.iosStoreWebHost", "apps.iphone-store.example");
    s.stores.iosListing = config.GetString("deployment.storeListingName", "kavlo-stories");
    s.stores.androidWebHost =
        config.GetString("deployment.androidStoreWebHost", "play.android-store.example");
    return s;
}

}  // namespace kavlo
