#pragma once

#include <memory>
#include <mutex>

#include "platform/filestore/HttpTransfer.h"
#include "platform/filestore/ObjectWriter.h"
#include "platform/filestore/S3Settings.h"

namespace kavlo {

// The writing side of an S3-compatible object store: HEAD, PUT and DELETE of objects through
// libcurl, signed with AWS Signature V4 when the settings hold a key pair. A put sends the
// body's SHA-256 (so the store checks what arrived) and keeps it as the object's metadata
// "sha256" for Stat. One connection, reused; requests run one at a time.
class S3ObjectWriter : public ObjectWriter {
  public:
    S3ObjectWriter(S3Settings settings, HttpTransfer::Options transfer);
    ~S3ObjectWriter() override;

    ObjectResult Stat(const std::string& objectUrl, ObjectInfo& info) override;
    ObjectResult Put(const std::string& objectUrl, const std::filesystem::path& file,
                     const std::string& sha256, const std::string& contentType,
                     const Progress& progress) override;
    ObjectResult Delete(const std::string& objectUrl) override;
    // ListObjectsV2, page by page.
    ObjectResult List(const std::string& prefixUrl, std::vector<ObjectEntry>& entries) override;
    // A PUT is stored whole or not at all: nothing is left to remove.
    ObjectResult RemoveUnfinished(const std::string&, int& removed) override {
        removed = 0;
        return {};
    }
    std::string Describe() const override { return settings_.Describe(); }

    struct Request;  // one request and what came back; the .cpp's own

  private:
    ObjectResult Perform(Request& request);

    S3Settings settings_;
    HttpTransfer::Options transfer_;
    std::mutex mutex_;
    void* curl_ = nullptr;  // the CURL handle, kept for its connection
};

}  // namespace kavlo
