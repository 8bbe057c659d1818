/*
 * Picks the file store adapter named in the configuration and hands it the task system and its own
 * settings. Options are read only inside the chosen branch, so the settings of the other kinds are
 * not looked at here.
 */
#include "platform/filestore/FileStoreFactory.h"

#include <stdexcept>

#include "platform/filestore/HttpFileStore.h"
#include "platform/filestore/LocalBucketFileStore.h"
#include "platform/filestore/S3FileStore.h"
#include "platform/services/Configuration.h"

namespace kavlo {

std::unique_ptr<FileStore> CreateFileStore(const Configuration& config,
                                           const std::filesystem::path& dataFolder,
                                           TaskSystem& tasks) {
    // The match is exact, so "S3" is refused.
    const std::string kind = config.GetString("filestore.kind", "local");
    if (kind == "local")
        return std::make_unique<LocalBucketFileStore>(
            tasks, LocalBucketFileStore::OptionsFromConfiguration(config, dataFolder));
    if (kind == "http")
        return std::make_unique<HttpFileStore>(tasks,
                                               HttpFileStore::OptionsFromConfiguration(config));
    if (kind == "s3")
        return std::make_unique<S3FileStore>(tasks, S3Settings::FromConfiguration(config),
                                             HttpTransfer::OptionsFromConfiguration(config));
    // An unknown kind throws instead of falling back to another store, so callers never receive a
    // null pointer.
    throw std::invalid_argument("Unknown file store kind \"" + kind +
                                "\" in filestore.kind (expected \"local\", \"http\" or \"s3\")");
}

}  // namespace kavlo
