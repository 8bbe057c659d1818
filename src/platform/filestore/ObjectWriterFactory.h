#pragma once

#include <filesystem>
#include <memory>

#include "platform/filestore/ObjectWriter.h"

namespace kavlo {

class Configuration;

// The writing side of the file store the configuration names ("filestore.kind", as
// CreateFileStore reads it): the local bucket folders or an S3-compatible store. Throws
// std::invalid_argument for the http kind (it is read-only) and for settings a store cannot use.
std::unique_ptr<ObjectWriter> CreateObjectWriter(const Configuration& config,
                                                 const std::filesystem::path& dataFolder);

}  // namespace kavlo
