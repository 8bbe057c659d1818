/*
 * Turns the "filestore.kind" setting into a ready writer, "local" when it is not set, and throws
 * for a kind that cannot be written or is not known.
 */
#include "platform/filestore/ObjectWriterFactory.h"

#include <stdexcept>

#include "platform/filestore/LocalBucketFileStore.h"
#include "platform/filestore/LocalBucketObjectWriter.h"
#include "platform/filestore/S3ObjectWriter.h"
#include "platform/services/Configuration.h"

namespace kavlo {

std::unique_ptr<ObjectWriter> CreateObjectWriter(const Configuration& config,
                                                 const std::filesystem::path& dataFolder) {
    const std::string kind = config.GetString("filestore.kind", "local");
    if (kind == "local") {
        // Uses the reading store's own option parsing, so files are published into the same root
        // folder that the app reads from.
        const auto local = LocalBucketFileStore::OptionsFromConfiguration(config, dataFolder);
        return std::make_unique<LocalBucketObjectWriter>(local.root, local.durable);
    }
    if (kind == "s3")
        return std::make_unique<S3ObjectWriter>(S3Settings::FromConfiguration(config),
                                                HttpTransfer::OptionsFromConfiguration(config));
    // Kept apart from the unknown kinds below: "http" is valid for reading, so the message says
    // where to publish instead.
    if (kind == "http")
        throw std::invalid_argument(
            "The http file store (filestore.kind \"http\") is read-only: publish files to the "
            "local "
            "bucket or to an S3-compatible store and serve them from there");
    throw std::invalid_argument("Unknown file store kind \"" + kind +
                                "\" in filestore.kind (expected \"local\", \"http\" or \"s3\")");
}

}  // namespace kavlo
