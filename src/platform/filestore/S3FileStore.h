#pragma once

#include "platform/filestore/HttpFileStore.h"
#include "platform/filestore/S3Settings.h"

namespace kavlo {

// The reading side of an S3-compatible object store, for the app: objects fetched over HTTP(S)
// as the HTTP file store fetches them, at the addresses S3Settings gives, signed with AWS
// Signature V4 (libcurl's) when the settings hold a key pair (a private bucket) and unsigned
// otherwise (public objects).
class S3FileStore : public HttpFileStore {
  public:
    // Throws std::invalid_argument for an endpoint that is not http(s).
    S3FileStore(TaskSystem& tasks, S3Settings settings, HttpTransfer::Options transfer);
    ~S3FileStore() override;

    std::optional<std::string> HttpUrlOf(const std::string& objectUrl,
                                         std::string* error = nullptr) const override;

  private:
    static Options Signed(const S3Settings& settings, HttpTransfer::Options transfer);

    S3Settings settings_;
};

}  // namespace kavlo
