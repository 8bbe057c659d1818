#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/ServiceDocumentStore.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/net/ServiceClient.h"

namespace kavlo::test {

// Writes the catalogue of an app test (its stories, home sections and settings in the embedded
// store) to the service's database, so that the app can read the same catalogue through
// kavlo-server.
inline void CopyCatalogue(SqliteDocumentStore& from, const std::string& ownerUrl) {
    PostgresDocumentStore owner(PostgresStoreOptions{ownerUrl});
    for (const char* collection : {"stories", "home", "settings"}) {
        auto all = from.List(collection);
        ASSERT_TRUE(all.Ok()) << all.error.message;
        for (const auto& doc : all.value)
            ASSERT_TRUE(owner.Set(doc.path, doc.fields).Ok()) << doc.path;
    }
}

// The app's document store through the service on loopback `port`, keeping its answers in `kept`.
inline std::unique_ptr<ServiceDocumentStore> ServiceStore(int port,
                                                          const std::filesystem::path& kept) {
    ServiceClient::Options options;
    options.baseUrl = "http://127.0.0.1:" + std::to_string(port);
    options.connectTimeout = std::chrono::milliseconds(2000);
    return std::make_unique<ServiceDocumentStore>(std::make_unique<ServiceClient>(options), kept);
}

}  // namespace kavlo::test
