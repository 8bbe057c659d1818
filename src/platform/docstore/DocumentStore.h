#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/docstore/Value.h"

namespace kavlo {

class TaskSystem;

// How a request ended, as the hosted store's tasks report it.
enum class TaskStatus { Completed, Faulted, Cancelled };

// A failure of a store request: a small closed set of codes plus the backend's own text.
// InvalidValue: a value the store cannot hold (a floating number that is not finite, a timestamp
// outside years 1 to 9999, text that is not UTF-8, values nested too deeply).
enum class StoreErrorCode {
    None,
    InvalidPath,
    NotFound,
    Unavailable,
    Timeout,
    Backend,
    InvalidValue
};

const char* StoreErrorCodeName(StoreErrorCode code);

struct StoreError {
    StoreErrorCode code = StoreErrorCode::None;
    std::string message;  // the backend's own text; never holds a password
};

// One document as read: whether it exists, its identifier (last path segment) and its fields
// (without "id": the gateway adds it).
struct DocumentSnapshot {
    bool exists = false;
    std::string id;
    std::string path;  // normalised: no leading "/"
    DocumentMap fields;
};

// The outcome of one request.
template <typename T>
struct StoreResult {
    TaskStatus status = TaskStatus::Completed;
    StoreError error;
    T value{};

    bool Ok() const { return status == TaskStatus::Completed; }
    // The request's exception text: the store's message, "" when it completed.
    const std::string& ExceptionText() const { return error.message; }

    static StoreResult Done(T result) {
        StoreResult r;
        r.value = std::move(result);
        return r;
    }
    static StoreResult Fault(StoreErrorCode code, std::string message) {
        StoreResult r;
        r.status = TaskStatus::Faulted;
        r.error = {code, std::move(message)};
        return r;
    }
    static StoreResult Cancel(std::string message) {
        StoreResult r;
        r.status = TaskStatus::Cancelled;
        r.error = {StoreErrorCode::None, std::move(message)};
        return r;
    }
};

struct Nothing {};

// One page of a story search: the matching stories in rank order and how many match in all.
struct StorySearchPage {
    int64_t total = 0;
    std::vector<DocumentSnapshot> stories;
};

// The hosted document store, blocking form. Adapters implement it; every operation may be
// called from any thread (the async client calls it on the worker pool) and is bounded in time.
// Paths are slash-separated; a leading "/" is allowed. A document path has an even number of
// segments, a collection path an odd number; empty, "." or ".." segments and control characters
// are refused with InvalidPath before the backend is asked. Failures never throw: they come back
// as a faulted result with the backend's text.
class DocumentStore {
  public:
    virtual ~DocumentStore() = default;

    // The document at `path`; a missing document is a completed result with exists = false.
    virtual StoreResult<DocumentSnapshot> Get(const std::string& path) = 0;
    // Every document of the collection, in the store's order (order of first creation).
    virtual StoreResult<std::vector<DocumentSnapshot>> List(const std::string& collectionPath) = 0;
    // The documents of the collection whose top-level `field` equals `equals` (same kind and
    // value), in the store's order.
    virtual StoreResult<std::vector<DocumentSnapshot>> Query(const std::string& collectionPath,
                                                             const std::string& field,
                                                             const Value& equals) = 0;
    // Replaces the document whole, creating it when absent.
    virtual StoreResult<Nothing> Set(const std::string& path, const DocumentMap& fields) = 0;
    // Sets the named top-level fields of an existing document; NotFound when it does not exist.
    virtual StoreResult<Nothing> Update(const std::string& path, const DocumentMap& fields) = 0;
    // Removes the document; NotFound when it does not exist. A store that cannot delete (a
    // read-only service) answers Backend.
    virtual StoreResult<Nothing> Delete(const std::string& path) {
        return StoreResult<Nothing>::Fault(StoreErrorCode::Backend,
                                           "This document store cannot delete " + path);
    }
    // The longest query SearchStories takes, in bytes.
    static constexpr size_t MaxSearchQueryBytes = 200;
    // Searches the published stories (documents of "stories" whose "publish" is true) by the
    // catalogue's one rule (docs/search.md): every word of `query` must begin a word of the
    // story's "name", "author", "genre" or "description", case and accents aside; ranked by
    // where the words are (name before author before genre before description), equal ranks
    // newest "updateTime" first, then by id. Returns `limit` stories from `offset` on and the
    // total. A query holding no word finds nothing (a completed, empty page). A query longer
    // than MaxSearchQueryBytes, a `limit` below 1 or an `offset` below 0 is InvalidValue. The
    // index follows every write through this store: a write that has returned is searched.
    // Blocking, callable from any thread like the rest. A store that cannot search answers
    // Backend.
    virtual StoreResult<StorySearchPage> SearchStories(const std::string& query, int limit,
                                                       int offset) {
        (void)query, (void)limit, (void)offset;
        return StoreResult<StorySearchPage>::Fault(
            StoreErrorCode::Backend,
            "This document store cannot search the stories: " + Describe());
    }
    // Every document of the collection as the store keeps it, in the store's order: its
    // identifier and its fields as typed JSON text (TypedJson::Write), handed to `each` without
    // converting them where the store keeps that text. `each` runs on the calling thread, while
    // the store may hold a lock: it must not call the store.
    using StoredText = std::function<void(std::string_view id, std::string_view typedJson)>;
    virtual StoreResult<Nothing> ListStored(const std::string& collectionPath,
                                            const StoredText& each);
    // Whether the catalogue read last was not the store's own of now but a copy kept from an
    // earlier visit (the store could not be reached). Stores that keep no copy answer false.
    // Any thread.
    virtual bool ServingKeptCopy() const { return false; }
    // Why a write through this store would be refused, when the store can tell without
    // writing (a server that takes no writes, a role without the right to write); "" when no
    // such reason is known. Blocking, like the rest.
    virtual std::string WriteProblem() { return ""; }
    // Held while it lives: a lock that every client of the store sees, wherever it runs.
    class SharedLock {
      public:
        virtual ~SharedLock() = default;
        // Why the lock is no longer held (the connection that held it ended: a server restart,
        // the network, the backend stopped); "" while it is. Asks the store, so it blocks.
        virtual std::string Lost() = 0;
    };
    // Takes the shared lock called `name`, waiting while another client holds it (`waiting`,
    // optional, is told once that it does). A store kept on this machine alone has no such lock:
    // it answers Ok with `held` empty, and the caller's lock of this machine is what counts.
    virtual StoreResult<Nothing> HoldSharedLock(const std::string& name,
                                                const std::function<void()>& waiting,
                                                std::unique_ptr<SharedLock>& held) {
        (void)name, (void)waiting;
        held.reset();
        return StoreResult<Nothing>::Done({});
    }
    // Whether the store can be reached now (the services' dependency check); `why` on failure.
    virtual bool CheckAvailable(std::string& why) = 0;
    // Where the store is, for log lines: never holds a password.
    virtual std::string Describe() const = 0;
};

}  // namespace kavlo
