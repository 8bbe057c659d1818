#pragma once

#include <memory>

#include "ManagerPlatform.h"
#include "app/util/Const.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/links/StoreLinkService.h"
#include "platform/services/DeploymentSettings.h"

namespace kavlo::test {

// A manager test platform with the embedded document store in the data folder (or the store
// given) and the link service over it, on the deployment's link domain.
struct LinkPlatform : ManagerPlatform {
    std::unique_ptr<DocumentStore> ownStore;
    DocumentStore* store = nullptr;
    std::unique_ptr<StoreLinkService> links;

    explicit LinkPlatform(std::unique_ptr<DocumentStore> custom = nullptr)
        : ownStore(custom ? std::move(custom)
                          : std::make_unique<SqliteDocumentStore>(
                                SqliteStoreOptions{dir / "data" / "catalogue.sqlite"})),
          store(ownStore.get()),
          links(std::make_unique<StoreLinkService>(*store, tasks,
                                                   DeploymentSettings().DeeplinkDomain())) {
        services.documents = store;
        services.links = links.get();
    }
    ~LinkPlatform() {
        tasks.RunUntilIdle(std::chrono::seconds(10));
        services.links = nullptr;
        services.documents = nullptr;
        links.reset();
    }
};

}  // namespace kavlo::test
