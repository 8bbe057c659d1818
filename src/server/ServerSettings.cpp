/*
 * Turns the configuration into one ServerSettings value in a single pass. It starts from the
 * struct's own defaults and overwrites them field by field, so most keys hand the current field
 * back as the fallback. Numbers are asked for with a lowest and a highest value and only then cast
 * to the field's type. Two results need a second step after reading: the trusted proxies, which an
 * older switch may fill, and the link domain, which loses its trailing slashes.
 */
#include "server/ServerSettings.h"

#include "platform/services/Configuration.h"
#include "server/ForwardedFor.h"

namespace kavlo {

ServerSettings ServerSettings::FromConfiguration(const Configuration& config) {
    // Every number range-checked before its conversion: out of range is the wrong shape.
    constexpr int64_t Day = 86400;
    ServerSettings s;
    s.http.bindAddress = config.GetString("server.bind", s.http.bindAddress);
    s.http.port = static_cast<int>(config.GetWholeNumber("server.port", s.http.port, 0, 65535));
    s.http.threads =
        static_cast<int>(config.GetWholeNumber("server.threads", s.http.threads, 1, 4096));
    s.http.eventThreads =
        static_cast<int>(config.GetWholeNumber("server.eventThreads", s.http.eventThreads, 1, 256));
    s.http.maxConnections = static_cast<size_t>(config.GetWholeNumber(
        "server.maxConnections", static_cast<int64_t>(s.http.maxConnections), 1, 1000000));
    // The shift is made in int64_t because 1 << 40 does not fit a 32-bit int; it gives
    // 1099511627776 bytes, or 1 TiB.
    s.http.bodyBudgetBytes = static_cast<size_t>(
        config.GetWholeNumber("server.bodyBudgetBytes",
                              static_cast<int64_t>(s.http.bodyBudgetBytes), 0, int64_t{1} << 40));
    s.http.maxBodyBytes = static_cast<size_t>(config.GetWholeNumber(
        "server.maxBodyBytes", static_cast<int64_t>(s.http.maxBodyBytes), 0, int64_t{1} << 32));
    s.readers.maxDocumentBytes = static_cast<size_t>(config.GetWholeNumber(
        "server.maxReaderDocumentBytes", static_cast<int64_t>(s.readers.maxDocumentBytes), 0,
        int64_t{1} << 32));
    // Read before the older switch is looked at, since that switch counts only when this list
    // comes out empty.
    s.http.trustedProxies = ForwardedFor::SplitList(config.GetString("server.trustedProxies"));
    // The older switch trusted any peer; it now means a proxy on this machine only.
    if (s.http.trustedProxies.empty() && config.GetBool("server.trustForwardedFor", false))
        s.http.trustedProxies = {"127.0.0.1", "::1"};
    s.http.tlsCertificateFile = config.GetString("server.tlsCertificateFile");
    s.database.connection = config.EnvOr("KAVLO_SERVER_DB_URL", "server.database");
    s.database.password = config.EnvOr("KAVLO_SERVER_DB_PASSWORD", "server.databasePassword");
    // Day * 1000 is 86400000 ms, so one day is the longest timeout, and 0 lies below the range.
    s.database.statementTimeout = std::chrono::milliseconds(
        config.GetWholeNumber("server.statementTimeoutMs", 15000, 1, Day * 1000));
    s.databaseConnections = static_cast<size_t>(config.GetWholeNumber(
        "server.databaseConnections", static_cast<int64_t>(s.databaseConnections), 1, 4096));
    s.databaseWait = std::chrono::milliseconds(
        config.GetWholeNumber("server.databaseWaitMs", s.databaseWait.count(), 0, 60000));
    // The fallback 60 is written out here and replaces the struct's default, so a new default has
    // to be set in this call to take effect.
    s.cacheMaxAge =
        std::chrono::seconds(config.GetWholeNumber("server.cacheMaxAgeSeconds", 60, 0, Day * 365));
    // The listener counts as lost after twice this value, so the range puts that moment between
    // 0.2 seconds and 20 minutes.
    s.listenerHeartbeat = std::chrono::milliseconds(config.GetWholeNumber(
        "server.listenerHeartbeatMs", s.listenerHeartbeat.count(), 100, 600000));
    s.cacheBytes = static_cast<size_t>(config.GetWholeNumber(
        "server.cacheBytes", static_cast<int64_t>(s.cacheBytes), 0, int64_t{1} << 40));
    s.linkCreationsPerMinute = static_cast<int>(config.GetWholeNumber(
        "server.linkCreationsPerMinute", s.linkCreationsPerMinute, 0, 1000000));
    s.events.maxEvents =
        static_cast<size_t>(config.GetWholeNumber("server.maxEventsPerBatch", 500, 1, 1000000));
    s.events.tokensPerMinute = static_cast<int>(
        config.GetWholeNumber("server.eventTokensPerMinute", s.events.tokensPerMinute, 0, 1000000));
    s.events.batchesPerMinute = static_cast<int>(config.GetWholeNumber(
        "server.eventBatchesPerMinute", s.events.batchesPerMinute, 0, 1000000));
    s.kosync.registration = config.GetBool("server.kosync.registration", s.kosync.registration);
    s.kosync.registrationsPerMinute = static_cast<int>(config.GetWholeNumber(
        "server.kosync.registrationsPerMinute", s.kosync.registrationsPerMinute, 0, 1000000));
    s.bucketFolder = config.GetString("server.bucketFolder");
    s.filesUrl = config.GetString("server.filesUrl");
    s.catalogueTitle = config.GetString("server.catalogueTitle", s.catalogueTitle);
    // The loop below takes off all trailing slashes, so "a/b//" becomes "a/b". Its empty test
    // comes first because back() on an empty string is undefined; a value of slashes alone ends up
    // empty.
    std::string domain =
        config.GetString("deployment.deeplinkDomain", "https://kavlo.link.example/");
    while (!domain.empty() && domain.back() == '/') domain.pop_back();
    s.linkDomain = domain;
    s.stores.iosWebHost =
        config.GetString("deployment.iosStoreWebHost", "apps.iphone-store.example");
    s.stores.iosListing = config.GetString("deployment.storeListingName", "kavlo-stories");
    s.stores.androidWebHost =
        config.GetString("deployment.androidStoreWebHost", "play.android-store.example");
    // appScheme is read from no key here and keeps the struct's default.
    return s;
}

}  // namespace kavlo
