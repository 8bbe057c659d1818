/*
 * Turns blocking store calls into background jobs whose outcomes come back through the main
 * thread's queue. The public request methods bind their arguments into a call and hand it to
 * Submit, which stamps it with the current generation. When the job starts, it compares that stamp
 * and the closed flag under the shared mutex, then either runs the call or reports a cancellation.
 */
#include "platform/docstore/DocumentStoreClient.h"

#include "platform/tasks/TaskSystem.h"

namespace kavlo {

// Shared with the queued jobs, which may outlive the client.
struct DocumentStoreClient::State {
    DocumentStore* store;
    TaskSystem* tasks;
    std::mutex mutex;
    std::condition_variable finished;
    // Calls now inside the store; the destructor waits for this to reach 0.
    int running = 0;
    // Raised by CancelPending. A job stamped 4 that starts when this is 5 is cancelled, while a
    // later request is stamped 5 and runs.
    uint64_t generation = 0;
    bool closed = false;
};

DocumentStoreClient::DocumentStoreClient(DocumentStore& store, TaskSystem& tasks)
    : store_(store), state_(std::make_shared<State>()) {
    state_->store = &store;
    state_->tasks = &tasks;
}

DocumentStoreClient::~DocumentStoreClient() {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    // The wait releases the mutex, so running jobs can lower the count and queued ones can see
    // closed.
    state_->finished.wait(lock, [&] { return state_->running == 0; });
}

void DocumentStoreClient::CancelPending() {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
}

template <typename T>
void DocumentStoreClient::Submit(std::function<StoreResult<T>(DocumentStore&)> call,
                                 Callback<T> done) {
    uint64_t generation;
    {
        std::lock_guard lock(state_->mutex);
        generation = state_->generation;
    }
    // The job captures the shared state, not the client, because it may start after the client is
    // gone.
    state_->tasks->RunInBackground(
        [state = state_, generation, call = std::move(call), done = std::move(done)]() mutable {
            bool cancelled;
            {
                std::lock_guard lock(state->mutex);
                cancelled = state->closed || generation != state->generation;
                // Counted under the same lock as the check: the destructor either sees this job
                // running or the job sees closed.
                if (!cancelled) ++state->running;
            }
            auto result = std::make_shared<StoreResult<T>>();
            if (cancelled) {
                *result = StoreResult<T>::Cancel("The request was cancelled");
            } else {
                // An exception that escaped here would skip the decrement below and leave the
                // destructor waiting for ever.
                try {
                    *result = call(*state->store);
                } catch (const std::exception& e) {
                    *result = StoreResult<T>::Fault(StoreErrorCode::Backend, e.what());
                } catch (...) {
                    *result = StoreResult<T>::Fault(StoreErrorCode::Backend, "Unknown failure");
                }
                std::lock_guard lock(state->mutex);
                --state->running;
                state->finished.notify_all();
            }
            state->tasks->PostToMain([done = std::move(done), result] {
                if (done) done(std::move(*result));
            });
        });
}

void DocumentStoreClient::Get(std::string path, Callback<DocumentSnapshot> done) {
    Submit<DocumentSnapshot>([path = std::move(path)](DocumentStore& s) { return s.Get(path); },
                             std::move(done));
}

void DocumentStoreClient::List(std::string collectionPath,
                               Callback<std::vector<DocumentSnapshot>> done) {
    Submit<std::vector<DocumentSnapshot>>(
        [path = std::move(collectionPath)](DocumentStore& s) { return s.List(path); },
        std::move(done));
}

void DocumentStoreClient::Query(std::string collectionPath, std::string field, Value equals,
                                Callback<std::vector<DocumentSnapshot>> done) {
    // The deep copy is made on the caller's thread, before the job is queued, so the worker reads
    // a value of its own.
    Submit<std::vector<DocumentSnapshot>>(
        [path = std::move(collectionPath), field = std::move(field),
         equals = equals.DeepCopy()](DocumentStore& s) { return s.Query(path, field, equals); },
        std::move(done));
}

void DocumentStoreClient::Set(std::string path, DocumentMap fields, Callback<Nothing> done) {
    Submit<Nothing>([path = std::move(path),
                     fields = fields.DeepCopy()](DocumentStore& s) { return s.Set(path, fields); },
                    std::move(done));
}

void DocumentStoreClient::Update(std::string path, DocumentMap fields, Callback<Nothing> done) {
    Submit<Nothing>([path = std::move(path), fields = fields.DeepCopy()](
                        DocumentStore& s) { return s.Update(path, fields); },
                    std::move(done));
}

}  // namespace kavlo
