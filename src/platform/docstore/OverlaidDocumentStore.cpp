/*
 * Routes requests between two stores by path alone. Get asks IsOwn and picks one store, with no
 * fallback to the other when the document is missing; the remaining requests pass straight to the
 * catalogue, and its results come back unchanged.
 */
#include "platform/docstore/OverlaidDocumentStore.h"

#include "platform/docstore/CatalogueFields.h"
#include "platform/docstore/DocumentPath.h"

namespace kavlo {

// No catalogue story id may begin with the prefix: Get would look for that story in `own` while
// List still showed it. An empty prefix would claim every story.
OverlaidDocumentStore::OverlaidDocumentStore(std::unique_ptr<DocumentStore> catalogue,
                                             std::unique_ptr<DocumentStore> own,
                                             std::string storyIdPrefix)
    : catalogue_(std::move(catalogue)), own_(std::move(own)), prefix_(std::move(storyIdPrefix)) {}

bool OverlaidDocumentStore::IsOwn(const std::string& path) const {
    const auto parsed = DocumentPath::Document(path);
    // A malformed path counts as not own, so the catalogue gets it and answers with its
    // InvalidPath.
    if (!parsed) return false;
    const auto& segments = parsed->Segments();
    // With the prefix "own-", "stories/own-7" and "/stories/own-7" match; "stories/own-" has
    // nothing after the prefix and "home/own-7" is another collection, so both go to the
    // catalogue.
    return segments.size() == 2 && segments[0] == CatalogueFields::Stories &&
           segments[1].size() > prefix_.size() && segments[1].rfind(prefix_, 0) == 0;
}

StoreResult<DocumentSnapshot> OverlaidDocumentStore::Get(const std::string& path) {
    return IsOwn(path) ? own_->Get(path) : catalogue_->Get(path);
}

StoreResult<std::vector<DocumentSnapshot>> OverlaidDocumentStore::List(
    const std::string& collectionPath) {
    return catalogue_->List(collectionPath);
}

StoreResult<std::vector<DocumentSnapshot>> OverlaidDocumentStore::Query(
    const std::string& collectionPath, const std::string& field, const Value& equals) {
    return catalogue_->Query(collectionPath, field, equals);
}

StoreResult<Nothing> OverlaidDocumentStore::Set(const std::string& path,
                                                const DocumentMap& fields) {
    return catalogue_->Set(path, fields);
}

StoreResult<Nothing> OverlaidDocumentStore::Update(const std::string& path,
                                                   const DocumentMap& fields) {
    return catalogue_->Update(path, fields);
}

StoreResult<Nothing> OverlaidDocumentStore::Delete(const std::string& path) {
    return catalogue_->Delete(path);
}

StoreResult<StorySearchPage> OverlaidDocumentStore::SearchStories(const std::string& query,
                                                                  int limit, int offset) {
    return catalogue_->SearchStories(query, limit, offset);
}

bool OverlaidDocumentStore::CheckAvailable(std::string& why) {
    // `own` is not asked, so trouble there shows only in the result of a Get.
    return catalogue_->CheckAvailable(why);
}

std::string OverlaidDocumentStore::Describe() const { return catalogue_->Describe(); }

}  // namespace kavlo
