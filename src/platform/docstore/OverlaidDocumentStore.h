#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

// The catalogue with the stories this device made for itself beside it (a PDF file or a story
// folder the reader opened): a document "stories/ID" whose ID begins with `storyIdPrefix` is
// read from `own`, every other request goes to `catalogue`. The own stories are only read by
// id: they appear in no list, query or search, so the catalogue's screens never show them, and
// nothing written through this store reaches `own` (its maker writes it directly). Thread-safe
// as the two stores are.
class OverlaidDocumentStore final : public DocumentStore {
  public:
    OverlaidDocumentStore(std::unique_ptr<DocumentStore> catalogue,
                          std::unique_ptr<DocumentStore> own, std::string storyIdPrefix);

    StoreResult<DocumentSnapshot> Get(const std::string& path) override;
    StoreResult<std::vector<DocumentSnapshot>> List(const std::string& collectionPath) override;
    StoreResult<std::vector<DocumentSnapshot>> Query(const std::string& collectionPath,
                                                     const std::string& field,
                                                     const Value& equals) override;
    StoreResult<Nothing> Set(const std::string& path, const DocumentMap& fields) override;
    StoreResult<Nothing> Update(const std::string& path, const DocumentMap& fields) override;
    StoreResult<Nothing> Delete(const std::string& path) override;
    StoreResult<StorySearchPage> SearchStories(const std::string& query, int limit,
                                               int offset) override;
    bool CheckAvailable(std::string& why) override;
    std::string Describe() const override;

    // Whether `path` names one of the own stories.
    bool IsOwn(const std::string& path) const;

  private:
    std::unique_ptr<DocumentStore> catalogue_;
    std::unique_ptr<DocumentStore> own_;
    std::string prefix_;
};

}  // namespace kavlo
