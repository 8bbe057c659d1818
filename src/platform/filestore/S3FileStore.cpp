/*
 * Adds S3 addressing and optional signing to the HTTP file store, which does the transfers.
 */
#include "platform/filestore/S3FileStore.h"

namespace kavlo {

// Static because it runs while the base class is being built, before settings_ exists.
HttpFileStore::Options S3FileStore::Signed(const S3Settings& settings,
                                           HttpTransfer::Options transfer) {
    if (settings.Signed()) {
        transfer.awsSigV4 = settings.SigV4();
        transfer.accessKeyId = settings.accessKeyId;
        transfer.secretAccessKey = settings.secretAccessKey;
    }
    return {settings.endpoint, std::move(transfer)};
}

// The base is initialised before the member, so Signed reads `settings` before it is moved from.
S3FileStore::S3FileStore(TaskSystem& tasks, S3Settings settings, HttpTransfer::Options transfer)
    : HttpFileStore(tasks, Signed(settings, std::move(transfer))), settings_(std::move(settings)) {}

S3FileStore::~S3FileStore() { StopDownloads(); }  // before the settings go

std::optional<std::string> S3FileStore::HttpUrlOf(const std::string& objectUrl,
                                                  std::string* error) const {
    return settings_.UrlOf(objectUrl, error);
}

}  // namespace kavlo
