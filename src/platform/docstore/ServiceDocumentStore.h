#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/docstore/DocumentStore.h"
#include "platform/docstore/KeptAnswers.h"

namespace kavlo {

class ServiceClient;

// The catalogue through the Kavlo service (kavlo-server) instead of a database: readers hold no
// database credentials. Reads are GETs over kept-alive connections; every answer is kept on disk
// (`keptFolder`) and revalidated with If-None-Match, so an unchanged catalogue costs a 304, and
// when the service cannot be reached (or answers 5xx) the kept answer is served instead: the app
// opens with the last catalogue it saw. That is logged once, when the service is first found
// unreachable: "The catalogue service cannot be reached: showing the catalogue kept from the
// last visit". Without a kept answer such a read faults with Unavailable.
//
// The catalogue is read-only for readers: Set and Update are sent, and the service refuses them
// (faulted, Backend, with its text).
//
// SearchStories asks the service's search (GET /v1/search) a page of at most 50 at a time, so a
// larger `limit` costs several requests; an `offset` past the service's 10,000 is InvalidValue.
// Search answers are not kept on disk (every typed word would leave a file): offline, a search
// faults with Unavailable.
class ServiceDocumentStore final : public DocumentStore {
  public:
    ServiceDocumentStore(std::unique_ptr<ServiceClient> client, std::filesystem::path keptFolder);
    ~ServiceDocumentStore() override;

    StoreResult<DocumentSnapshot> Get(const std::string& path) override;
    StoreResult<std::vector<DocumentSnapshot>> List(const std::string& collectionPath) override;
    StoreResult<std::vector<DocumentSnapshot>> Query(const std::string& collectionPath,
                                                     const std::string& field,
                                                     const Value& equals) override;
    StoreResult<Nothing> Set(const std::string& path, const DocumentMap& fields) override;
    StoreResult<Nothing> Update(const std::string& path, const DocumentMap& fields) override;
    StoreResult<StorySearchPage> SearchStories(const std::string& query, int limit,
                                               int offset) override;
    // True when the service answers, or when it does not but a kept catalogue lets the app open.
    bool CheckAvailable(std::string& why) override;
    std::string Describe() const override;

    // Whether the last read was answered from the disk because the service was not reached.
    bool Offline() const { return offline_.load(); }
    bool ServingKeptCopy() const override { return Offline(); }

    // The service's page size and furthest offset of a search.
    static constexpr int SearchPageLimit = 50;
    static constexpr int SearchMaxOffset = 10000;

  private:
    struct Fetched {
        int status = 0;  // 200, 404, or 0 with `error`
        std::string body;
        StoreError error;
    };
    Fetched Fetch(const std::string& target);
    StoreResult<std::vector<DocumentSnapshot>> ReadList(const std::string& target,
                                                        const std::string& collection);
    StoreResult<Nothing> Write(const std::string& method, const std::string& path,
                               const DocumentMap& fields);

    std::unique_ptr<ServiceClient> client_;
    KeptAnswers kept_;
    std::atomic<bool> offline_{false};
};

}  // namespace kavlo
