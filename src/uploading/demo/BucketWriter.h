#pragma once

#include <filesystem>
#include <string>

namespace kavlo {

// Puts files into one bucket folder of the local file store. A file whose bytes are already
// there is kept as it is; any other is written beside its place and renamed onto it, so a
// reader never sees half a file.
class BucketWriter {
  public:
    enum class Outcome { Written, Kept };

    // `durable`: flush each file to the disk before it takes its name.
    BucketWriter(std::filesystem::path folder, bool durable);

    // `objectPath`: "/"-separated, relative, without empty, "." or ".." segments (else
    // std::invalid_argument). Creates the folders on the way. Throws std::runtime_error when the
    // file cannot be written.
    Outcome Put(const std::string& objectPath, const std::string& bytes);

    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    bool durable_;
};

}  // namespace kavlo
