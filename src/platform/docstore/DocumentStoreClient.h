#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

class TaskSystem;

// The asynchronous face of a DocumentStore, for code on the main thread.
//
// Each request runs the blocking call on a TaskSystem worker and posts its outcome to the main
// thread: the callback runs exactly once, at a later DrainMain, never before the request call
// returns, with a result that is completed, faulted (the store's text in ExceptionText()) or
// cancelled. The maps passed in are copied when the request is made, so the caller may change
// them afterwards. The store and the task system must outlive the client.
class DocumentStoreClient {
  public:
    template <typename T>
    using Callback = std::function<void(StoreResult<T>)>;

    DocumentStoreClient(DocumentStore& store, TaskSystem& tasks);
    // Requests not started yet complete as cancelled; waits for the running ones to return.
    // Callbacks already posted still run at the next DrainMain.
    ~DocumentStoreClient();
    DocumentStoreClient(const DocumentStoreClient&) = delete;
    DocumentStoreClient& operator=(const DocumentStoreClient&) = delete;

    void Get(std::string path, Callback<DocumentSnapshot> done);
    void List(std::string collectionPath, Callback<std::vector<DocumentSnapshot>> done);
    void Query(std::string collectionPath, std::string field, Value equals,
               Callback<std::vector<DocumentSnapshot>> done);
    void Set(std::string path, DocumentMap fields, Callback<Nothing> done);
    void Update(std::string path, DocumentMap fields, Callback<Nothing> done);

    // Every request made so far that has not started yet completes as cancelled.
    void CancelPending();

    DocumentStore& store() { return store_; }

    struct State;

  private:
    template <typename T>
    void Submit(std::function<StoreResult<T>(DocumentStore&)> call, Callback<T> done);

    DocumentStore& store_;
    std::shared_ptr<State> state_;
};

}  // namespace kavlo
