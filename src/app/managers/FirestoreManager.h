#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/util/SingeltonBase.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/docstore/Value.h"

namespace kavlo {

// The app's one gateway to the catalogue in the document store. Single documents are cached for
// the whole run under the path text exactly as passed (first entry wins; only existing documents;
// the cached map is shared with every caller). Reads call back exactly once, on the main thread;
// a cache hit calls back before GetDocument returns. Failures are logged and answered with an
// empty map or list. Every map from a stored document carries its identifier under "id" (the
// identifier replaces a stored field of that name).
class FirestoreManager : public SingeltonBase<FirestoreManager> {
  public:
    using DocumentCallback = std::function<void(DocumentMap)>;
    using ListCallback = std::function<void(std::vector<DocumentMap>)>;
    // One answer of the catalogue search: the stories of the page in rank order (each with its
    // "id"), how many match in all, and whether the search could not be made (then both are
    // empty; the store's text went to the log).
    struct SearchAnswer {
        std::vector<DocumentMap> stories;
        int64_t total = 0;
        bool failed = false;
    };
    using SearchCallback = std::function<void(SearchAnswer)>;

    void GetDocument(const std::string& path, DocumentCallback callback,
                     const std::string& documentID = "");
    void GetDocuments(const std::string& path, ListCallback callback);
    // The documents of the collection whose "publish" is the boolean true, newest "updateTime"
    // first (stable for equal times); published documents without a timestamp "updateTime" come
    // after all dated ones, in the store's order.
    void GetAllStories(const std::string& path, ListCallback callback);
    // The published stories matching `query` by the catalogue's search rule (docs/search.md),
    // best first, at most `limit` of them. Calls back exactly once, on the main thread: after it
    // returns, or before when no store is configured (a failed answer). Nothing is cached: the
    // store answers for the catalogue of now.
    void SearchStories(const std::string& query, int limit, SearchCallback callback);
    // Writes the reader profile (AppManager's user) as the document "users/" + userId, replacing
    // it whole. Failures are logged; nobody is told the outcome.
    void AddUpdateUserData(const std::string& userId);

    size_t CachedCount() const { return docs.size(); }

    // Whether the catalogue could not be reached at the last read: the device has no route to
    // the internet, or the last read that ended failed because the store could not be reached
    // or did not answer in time. A read that completes clears it. The reads themselves keep
    // their rules (logged, empty answer, nothing retried): this only lets a screen tell the
    // reader why it is empty and offer a way back.
    bool CatalogueUnreachable() const;
    // Whether the catalogue read last came from the copy kept from an earlier visit, because
    // the store could not be reached (only a store that keeps one says so).
    bool ShowingKeptCatalogue() const;

  private:
    void NoteOutcome(TaskStatus status, StoreErrorCode code);
    DocumentMap* GetDoc(const std::string& path);
    void AddDoc(const std::string& path, DocumentMap doc);

    // Keyed by the path text; an index in place of a front-to-back walk, with the same rules.
    std::unordered_map<std::string, DocumentMap> docs;
    bool lastReadUnreachable_ = false;
};

}  // namespace kavlo
