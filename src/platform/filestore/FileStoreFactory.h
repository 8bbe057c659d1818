#pragma once

#include <filesystem>
#include <memory>

#include "platform/filestore/FileStore.h"

namespace kavlo {

class Configuration;
class TaskSystem;

// The file store the configuration asks for, for cmd/ to hand to the app without naming an
// adapter: "filestore.kind" = "local" (the default; bucket folders under "filestore.localRoot",
// by default <dataFolder>/bucket), "http" (base URL "filestore.baseUrl") or "s3" (an
// S3-compatible object store, "filestore.s3.*"). Throws std::invalid_argument for another kind or
// settings the store cannot use.
std::unique_ptr<FileStore> CreateFileStore(const Configuration& config,
                                           const std::filesystem::path& dataFolder,
                                           TaskSystem& tasks);

}  // namespace kavlo
