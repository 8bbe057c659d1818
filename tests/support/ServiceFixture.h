#pragma once

#include <regex>
#include <string>

#include "server/KavloServer.h"
#include "server/SchemaMigration.h"
#include "support/PostgresServer.h"

namespace kavlo::test {

// A fresh database of the shared test cluster, migrated, with the service's role: the owner's
// connection (the operator, the publishing tool) and the service's own settings.
struct ServiceDatabase {
    std::string ownerUrl;
    std::string serviceUrl;
    std::string servicePassword = "service-secret-1";
    std::string database;

    // Empty ownerUrl and `why` when the database cannot be made.
    static ServiceDatabase Create(std::string& why) {
        ServiceDatabase db;
        auto& pg = PostgresServer::Shared();
        db.ownerUrl = pg.CreateDatabase("service", &why);
        if (db.ownerUrl.empty()) return db;
        std::smatch m;
        std::regex_search(db.ownerUrl, m, std::regex(R"(/([^/?]+)\?)"));
        db.database = m[1];
        db.serviceUrl = "postgresql://kavlo_service@127.0.0.1:" + std::to_string(pg.port()) + "/" +
                        db.database + "?connect_timeout=5";
        SchemaMigration::Options options;
        options.owner.connection = db.ownerUrl;
        options.serviceRole = "kavlo_service";
        options.servicePassword = db.servicePassword;
        try {
            SchemaMigration::Run(options);
        } catch (const std::exception& e) {
            why = e.what();
            db.ownerUrl.clear();
        }
        return db;
    }

    ServerSettings Settings() const {
        ServerSettings settings;
        settings.http.port = 0;
        settings.http.threads = 16;
        settings.database.connection = serviceUrl;
        settings.database.password = servicePassword;
        settings.databaseConnections = 4;
        settings.linkDomain = "https://kavlo.link.example";
        settings.stores = {"apps.iphone-store.example", "kavlo-stories",
                           "play.android-store.example"};
        return settings;
    }
};

}  // namespace kavlo::test

// Skips (or, under CI, fails) the test when the database cannot be made.
#define KAVLO_SERVICE_DATABASE(var)                               \
    KAVLO_REQUIRE_POSTGRES();                                     \
    std::string var##Why_;                                        \
    auto var = ::kavlo::test::ServiceDatabase::Create(var##Why_); \
    ASSERT_FALSE(var.ownerUrl.empty()) << var##Why_
