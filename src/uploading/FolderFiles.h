#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "uploading/StoryFolder.h"

namespace kavlo {

// A file of a folder that cannot be read: what() is "NAME: REASON".
class FolderFileError : public StoryFolderError {
  public:
    FolderFileError(const std::string& name, std::string reason)
        : StoryFolderError(name + ": " + reason), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// A file of a folder opened for reading; closed when the last holder lets go.
class OpenedFile {
  public:
    OpenedFile(int fd, int64_t size) : fd_(fd), size_(size) {}
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    int Descriptor() const { return fd_; }
    int64_t Size() const { return size_; }
    // A name that opens this very file again, whatever happens to the folder's names meanwhile.
    std::filesystem::path Path() const;
    // The whole content.
    std::string Read() const;

  private:
    friend class FolderFiles;
    int fd_;
    int64_t size_;
};

// The files of one folder, every name resolved relative to the folder's descriptor: a name, or
// a symbolic link met on the way, that leads out of the folder is refused; links that stay
// inside are followed. Only regular files are read (no directories, devices, FIFOs or sockets).
// Failures throw FolderFileError with the file's name and the cause.
class FolderFiles {
  public:
    // Throws when `root` is not a folder that can be opened.
    explicit FolderFiles(const std::filesystem::path& root);
    ~FolderFiles();
    FolderFiles(const FolderFiles&) = delete;
    FolderFiles& operator=(const FolderFiles&) = delete;

    // Opens `relative` for reading; `limit` (bytes, 0 for none) refuses a larger file, `what`
    // names the limit's setting in the message.
    std::shared_ptr<OpenedFile> Open(const std::string& relative, int64_t limit = 0,
                                     const std::string& what = "") const;
    std::string Read(const std::string& relative, int64_t limit = 0,
                     const std::string& what = "") const;
    // False only when nothing has that name (Open tells the other troubles).
    bool Exists(const std::string& relative) const;

    // A sub-folder for the tool's own output, made when missing; refused when it is anything
    // but a real folder inside this one (a link, a file).
    std::filesystem::path OutputFolder(const std::string& name) const;

    const std::filesystem::path& root() const { return root_; }

  private:
    int OpenBeneath(const std::string& relative, int flags) const;

    std::filesystem::path root_;
    int fd_ = -1;
};

}  // namespace kavlo
