/*
 * Reads and writes documents of the store without blocking the main thread: RunRequest makes the
 * blocking call on a worker and posts the completion back. Single documents are kept in docs by
 * path and answered from there afterwards, while lists and searches go to the store on each call.
 * GetDocument, GetDocuments and GetAllStories also pass their outcome to NoteOutcome, which
 * CatalogueUnreachable reads. Failures are logged and reach the callers of the reads as an empty
 * result or, for a search, a failed flag.
 */
#include "app/managers/FirestoreManager.h"

#include <algorithm>

#include "app/classes/ReaderProfile.h"
#include "app/managers/AppManager.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/log/Log.h"
#include "platform/services/AppServices.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {

namespace {

// The snapshot's fields are a map of their own (the store makes a new one per request), so the
// gateway takes them over and adds the identifier.
DocumentMap WithId(DocumentSnapshot& snapshot) {
    DocumentMap map = snapshot.fields;
    map.Set("id", Value(snapshot.id));
    return map;
}

// Runs a blocking store call on a worker and its completion on the main thread.
template <typename Result, typename Call, typename Done>
void RunRequest(const PlatformServices& platform, Call call, Done done) {
    DocumentStore* store = platform.documents;
    TaskSystem* tasks = platform.tasks;
    // Without a store or a task system, done runs right here, before RunRequest returns, with an
    // Unavailable error. Callers therefore handle this case through their ordinary failure path.
    if (!store || !tasks) {
        Result failed;
        failed.status = TaskStatus::Faulted;
        failed.error = {StoreErrorCode::Unavailable, "No document store is configured"};
        done(std::move(failed));
        return;
    }
    // The worker holds plain pointers to the store and the task system, so both must outlive the
    // queued work. What call needs must be captured by value, because it runs off the main thread.
    tasks->RunInBackground(
        [store, tasks, call = std::move(call), done = std::move(done)]() mutable {
            Result result = call(*store);
            // The completions touch docs and the callers' callbacks, which belong to the main
            // thread, so the result is moved there before done sees it.
            tasks->PostToMain([result = std::move(result), done = std::move(done)]() mutable {
                done(std::move(result));
            });
        });
}

}  // namespace

// The device's own network state is asked first and outweighs an earlier successful read. With no
// device service, the last noted read decides alone.
bool FirestoreManager::CatalogueUnreachable() const {
    if (const AppServices* device = services().app; device && !device->InternetReachable())
        return true;
    return lastReadUnreachable_;
}

bool FirestoreManager::ShowingKeptCatalogue() const {
    const DocumentStore* store = services().documents;
    return store && store->ServingKeptCopy();
}

// A completed read clears the flag, and Unavailable or Timeout sets it. Other errors leave it as
// it was, since they do not show whether the store can be reached.
void FirestoreManager::NoteOutcome(TaskStatus status, StoreErrorCode code) {
    if (status == TaskStatus::Completed)
        lastReadUnreachable_ = false;
    else if (code == StoreErrorCode::Unavailable || code == StoreErrorCode::Timeout)
        lastReadUnreachable_ = true;
}

// Points into docs itself, not to a copy; null when the path has not been kept.
DocumentMap* FirestoreManager::GetDoc(const std::string& path) {
    auto it = docs.find(path);
    return it == docs.end() ? nullptr : &it->second;
}

// The first document kept for a path wins. When two requests for the same path overlap, the later
// answer does not replace the kept one.
void FirestoreManager::AddDoc(const std::string& path, DocumentMap doc) {
    if (GetDoc(path)) return;
    docs.emplace(path, std::move(doc));
}

void FirestoreManager::GetDocument(const std::string& path, DocumentCallback callback,
                                   const std::string& /*documentID*/) {
    // A kept document is answered before GetDocument returns, so callers must be ready for the
    // callback to run inside the call. It is not compared with the store again.
    if (DocumentMap* cached = GetDoc(path)) {
        callback(*cached);
        return;
    }
    Ref<FirestoreManager> self(this);
    RunRequest<StoreResult<DocumentSnapshot>>(
        services(), [path](DocumentStore& store) { return store.Get(path); },
        [self, path, callback = std::move(callback)](StoreResult<DocumentSnapshot> result) {
            if (self) self->NoteOutcome(result.status, result.error.code);
            // The caller gets an empty map both for a failure and for a document that does not
            // exist; only the failure is logged. Neither is kept, so the next call asks the store
            // again.
            if (!result.Ok()) {
                Log::Error(result.error.message);
                callback(DocumentMap());
                return;
            }
            if (!result.value.exists) {
                callback(DocumentMap());
                return;
            }
            DocumentMap map = WithId(result.value);
            // Kept before the callback runs, so a nested request for the same path finds it. If
            // the manager is gone by now, the callback still gets its document.
            if (self) self->AddDoc(path, map);
            callback(map);
        });
}

// Answers with the documents in the store's order, each with its identifier added. The list is not
// kept in docs, and a failed read gives an empty one.
void FirestoreManager::GetDocuments(const std::string& path, ListCallback callback) {
    RunRequest<StoreResult<std::vector<DocumentSnapshot>>>(
        services(), [path](DocumentStore& store) { return store.List(path); },
        [self = Ref<FirestoreManager>(this),
         callback = std::move(callback)](StoreResult<std::vector<DocumentSnapshot>> result) {
            if (self) self->NoteOutcome(result.status, result.error.code);
            std::vector<DocumentMap> list;
            if (!result.Ok()) {
                Log::Error(result.error.message);
                callback(std::move(list));
                return;
            }
            list.reserve(result.value.size());
            for (auto& snapshot : result.value) list.push_back(WithId(snapshot));
            callback(std::move(list));
        });
}

// Asks the store for the documents whose "publish" field is true, then orders them here.
void FirestoreManager::GetAllStories(const std::string& path, ListCallback callback) {
    RunRequest<StoreResult<std::vector<DocumentSnapshot>>>(
        services(),
        [path](DocumentStore& store) { return store.Query(path, "publish", Value(true)); },
        [self = Ref<FirestoreManager>(this),
         callback = std::move(callback)](StoreResult<std::vector<DocumentSnapshot>> result) {
            if (self) self->NoteOutcome(result.status, result.error.code);
            std::vector<DocumentMap> list;
            if (!result.Ok()) {
                Log::Error(result.error.message);
                callback(std::move(list));
                return;
            }
            list.reserve(result.value.size());
            for (auto& snapshot : result.value) list.push_back(WithId(snapshot));
            // Sort keys read once per story: dated stories newest first, then the undated ones.
            struct Key {
                bool dated;
                Timestamp time;
                size_t index;
            };
            std::vector<Key> keys;
            keys.reserve(list.size());
            for (size_t i = 0; i < list.size(); ++i) {
                const auto& fields = list[i].Fields();
                auto it = fields.find("updateTime");
                // An "updateTime" of another type counts as undated, like a missing one.
                const bool dated = it != fields.end() && it->second.IsTimestamp();
                keys.push_back({dated, dated ? it->second.AsTimestamp() : Timestamp{}, i});
            }
            // Two undated stories compare as equal, and the stable sort leaves them in the store's
            // order. Times 5, none and 9 at indexes 0, 1 and 2 come out as 2, 0, 1.
            std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
                if (a.dated != b.dated) return a.dated;
                return a.dated && a.time > b.time;
            });
            std::vector<DocumentMap> sorted;
            sorted.reserve(list.size());
            // Each index occurs once among the keys, so every map is moved out exactly once.
            for (const Key& k : keys) sorted.push_back(std::move(list[k.index]));
            list = std::move(sorted);
            callback(std::move(list));
        });
}

// Sets failed in the answer, so the caller can tell a search that went wrong from one without
// hits. The outcome is not passed to NoteOutcome, so a failed search does not change
// CatalogueUnreachable.
void FirestoreManager::SearchStories(const std::string& query, int limit, SearchCallback callback) {
    RunRequest<StoreResult<StorySearchPage>>(
        services(),
        [query, limit](DocumentStore& store) { return store.SearchStories(query, limit, 0); },
        [callback = std::move(callback)](StoreResult<StorySearchPage> result) {
            SearchAnswer answer;
            if (!result.Ok()) {
                Log::Error(result.error.message);
                answer.failed = true;
                callback(std::move(answer));
                return;
            }
            answer.total = result.value.total;
            answer.stories.reserve(result.value.stories.size());
            for (auto& snapshot : result.value.stories) answer.stories.push_back(WithId(snapshot));
            callback(std::move(answer));
        });
}

void FirestoreManager::AddUpdateUserData(const std::string& userId) {
    const std::string path = "users/" + userId;
    // The profile is turned into a map before the request is queued, so the worker writes this
    // copy and never reads the live profile. Later changes need another call.
    DocumentMap fields = ReaderProfile::Of(context()).Current().ToDocumentMap();
    RunRequest<StoreResult<Nothing>>(
        services(), [path, fields](DocumentStore& store) { return store.Set(path, fields); },
        [](StoreResult<Nothing> result) {
            // The caller is not told the outcome; a failed write is logged and not repeated.
            if (!result.Ok()) Log::Error(result.error.message);
        });
}

}  // namespace kavlo
