#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace kavlo {

// A temporary file beside a download's destination ("<folder>/.<name>.<random>.part"), renamed
// onto the destination by Commit. Until then the destination is untouched; a PartFile that is
// destroyed without a successful Commit removes its temporary file. One thread at a time.
class PartFile {
  public:
    // Creates the temporary file (exclusively, mode 0666 less the umask). Returns nothing and
    // sets `error` when the destination's folder is missing or cannot be written.
    static std::unique_ptr<PartFile> CreateBeside(const std::filesystem::path& destination,
                                                  std::string* error);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Appends all of `data`; false with `error` set on a write failure (disk full, I/O error).
    bool Write(const void* data, size_t size, std::string* error);
    // From now on, starts the disk writing every few megabytes while the data comes in, so that
    // a durable Commit has little left to wait for.
    void StartWritebackEarly() { writebackEarly_ = true; }
    int64_t BytesWritten() const { return written_; }
    const std::filesystem::path& TempPath() const { return tempPath_; }

    // Closes the file and renames it onto the destination, replacing a file there. With
    // `durable`, the data is flushed to the disk before the rename and the folder after it, so a
    // crash never leaves a short file under the destination's name.
    bool Commit(bool durable, std::string* error);

    // Removes the temporary files of downloads (this class's and VerifyingFileStore's) in
    // `folder` and below that were last written before `before`: what a killed download left.
    // Returns how many were removed; a folder that is missing or unreadable removes nothing.
    static size_t RemoveStale(const std::filesystem::path& folder,
                              std::filesystem::file_time_type before);

  private:
    PartFile(std::filesystem::path destination, std::filesystem::path tempPath, int fd);
    void Discard();

    std::filesystem::path destination_;
    std::filesystem::path tempPath_;
    int fd_ = -1;
    int64_t written_ = 0;
    int64_t writebackFrom_ = 0;
    bool writebackEarly_ = false;
    bool committed_ = false;
};

}  // namespace kavlo
