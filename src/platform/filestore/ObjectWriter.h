#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/filestore/DownloadResult.h"

namespace kavlo {

// What the store holds under one object name.
struct ObjectInfo {
    bool exists = false;
    int64_t size = 0;
    // The SHA-256 of the bytes in lower-case hex, when the store knows it ("" when it does not:
    // an object written by another tool).
    std::string sha256;
};

// One stored object, as a listing gives it.
struct ObjectEntry {
    std::string url;  // gs://HOST/path
    int64_t size = 0;
    std::chrono::system_clock::time_point modified;
};

// How one request of the writing side ended. `message` names the object and says what went
// wrong; it never holds a credential.
struct ObjectResult {
    FileStoreError error = FileStoreError::None;
    std::string message;
    int httpStatus = 0;

    bool Ok() const { return error == FileStoreError::None; }
};

// The writing side of the file store, for the publishing tool: puts local files under object
// URLs ("gs://HOST/path"), tells what is there, removes objects. Blocking; any thread; each
// operation is bounded in time. The reading side is FileStore.
class ObjectWriter {
  public:
    // Bytes sent so far of the file being put; on the putting thread.
    using Progress = std::function<void(int64_t bytesSent)>;

    virtual ~ObjectWriter() = default;

    // What is stored at `objectUrl`; exists = false (and Ok) when nothing is.
    virtual ObjectResult Stat(const std::string& objectUrl, ObjectInfo& info) = 0;
    // Stores the bytes of `file` under `objectUrl`, replacing what was there. Readers see the old
    // object or the whole new one, never a part. `sha256` (hex) is kept with the object for Stat;
    // `contentType` is what an HTTP reader is told.
    virtual ObjectResult Put(const std::string& objectUrl, const std::filesystem::path& file,
                             const std::string& sha256, const std::string& contentType,
                             const Progress& progress) = 0;
    // Removes the object; removing one that is not there is no error.
    virtual ObjectResult Delete(const std::string& objectUrl) = 0;
    // Every whole object whose URL starts with `prefixUrl` ("gs://HOST/episodes/"), in no
    // particular order; what unfinished puts left is not listed.
    virtual ObjectResult List(const std::string& prefixUrl, std::vector<ObjectEntry>& entries) = 0;
    // Removes what puts that never finished (a killed process) left under `prefixUrl`, when the
    // store keeps such remains; `removed` counts them. Only while no other put runs there.
    virtual ObjectResult RemoveUnfinished(const std::string& prefixUrl, int& removed) = 0;
    // Where the objects go, for the operator: never holds a credential.
    virtual std::string Describe() const = 0;
};

}  // namespace kavlo
