/*
 * Serves objects from bucket folders on the local disk by copying them to the destination.
 * DownloadToFile hands the job to active_, and Copy does the work on a worker: it resolves both
 * addresses, opens the object, copies it in chunks into a PartFile and commits that once the byte
 * count matches. Failures leave Copy as a result built by Fault, and progress goes out through a
 * ProgressPoster.
 */
#include "platform/filestore/LocalBucketFileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/filestore/FileStoreUrls.h"
#include "platform/filestore/PartFile.h"
#include "platform/filestore/ProgressPoster.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace fs = std::filesystem;
namespace {

// A cancellation gets its own status and a fixed message that ignores `why`, so callers pass ""
// for it. `bytes` is what had been copied when the job stopped.
DownloadResult Fault(FileStoreError error, const std::string& objectUrl, const std::string& why,
                     int64_t bytes = 0) {
    DownloadResult result;
    result.status =
        error == FileStoreError::Cancelled ? DownloadStatus::Cancelled : DownloadStatus::Faulted;
    result.error = error;
    result.message = error == FileStoreError::Cancelled
                         ? "Download of " + objectUrl + " was cancelled"
                         : "Download of " + objectUrl + " failed: " + why;
    result.bytesTransferred = bytes;
    return result;
}

}  // namespace

LocalBucketFileStore::Options LocalBucketFileStore::OptionsFromConfiguration(
    const Configuration& config, const fs::path& dataFolder) {
    Options options;
    options.root = config.GetString("filestore.localRoot", (dataFolder / "bucket").string());
    options.durable = config.GetBool("filestore.durable", true);
    return options;
}

LocalBucketFileStore::LocalBucketFileStore(TaskSystem& tasks, Options options)
    : tasks_(tasks), options_(std::move(options)) {
    // With an empty buffer read() would return 0, which the copy loop takes for the end of the
    // file, so zero is replaced by 1 MiB (1048576 bytes).
    if (options_.chunkBytes == 0) options_.chunkBytes = 1 << 20;
}

// Jobs hold `this` and read options_ while they copy, so they must finish before the members go.
LocalBucketFileStore::~LocalBucketFileStore() { active_.CancelAllAndWait(); }

void LocalBucketFileStore::DownloadToFile(const std::string& objectUrl,
                                          const std::string& destinationFileUrl,
                                          ProgressHandler onProgress, CompletionHandler onComplete,
                                          std::optional<CancellationToken> cancellation) {
    // The URLs are captured by value since the job can outlive the caller's strings; moving the
    // progress handler out of the lambda means it can run once.
    active_.Run(
        tasks_, cancellation.value_or(CancellationToken()),
        [this, objectUrl, destinationFileUrl,
         onProgress = std::move(onProgress)](const CancellationToken& cancel) mutable {
            return Copy(objectUrl, destinationFileUrl, cancel, std::move(onProgress));
        },
        std::move(onComplete));
}

DownloadResult LocalBucketFileStore::Copy(const std::string& objectUrl,
                                          const std::string& destinationFileUrl,
                                          const CancellationToken& cancel,
                                          ProgressHandler onProgress) {
    std::string why;
    const auto location = ParseObjectUrl(objectUrl, &why);
    if (!location) return Fault(FileStoreError::InvalidUrl, objectUrl, why);
    const auto destination = PathFromFileUrl(destinationFileUrl, &why);
    if (!destination) return Fault(FileStoreError::InvalidUrl, objectUrl, why);
    // Checked before any file is opened, so a job cancelled while it waited leaves no trace on the
    // disk.
    if (cancel.IsCancelled()) return Fault(FileStoreError::Cancelled, objectUrl, "");

    // ParseObjectUrl has already resolved ".." and dropped empty segments, so Path() is relative
    // and does not climb out of the bucket folder.
    const fs::path source = BucketFolder(location->host) / location->Path();
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // Saved at once, because building the message makes calls that may change errno.
        const int code = errno;
        // ENOTDIR arises when a middle segment is a file, as in "a.pdf/b" where a.pdf is a
        // document; no such object can exist either.
        if (code == ENOENT || code == ENOTDIR)
            return Fault(FileStoreError::ObjectNotFound, objectUrl, "the object does not exist");
        return Fault(FileStoreError::LocalIo, objectUrl,
                     "cannot read " + source.string() + ": " + std::strerror(code));
    }
    // Closes the descriptor on each return path below, including the early failures.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat info {};
    // Opening a folder for reading succeeds, so the type is checked here. Asking the descriptor
    // rather than the path guarantees that the answer is about the file actually opened.
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode))
        return Fault(FileStoreError::ObjectNotFound, objectUrl, "the object does not exist");
    const int64_t total = info.st_size;

    auto part = PartFile::CreateBeside(*destination, &why);
    if (!part) return Fault(FileStoreError::LocalIo, objectUrl, why);
    if (options_.durable) part->StartWritebackEarly();

    ProgressPoster progress(tasks_, std::move(onProgress));
    std::vector<char> buffer(options_.chunkBytes);
    int64_t copied = 0;
    for (;;) {
        // Tested before each chunk, so a cancellation waits for at most one read and write. The
        // count so far goes into the result.
        if (cancel.IsCancelled()) return Fault(FileStoreError::Cancelled, objectUrl, "", copied);
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before any data was moved, so it is simply repeated.
            if (errno == EINTR) continue;
            const int code = errno;
            return Fault(FileStoreError::LocalIo, objectUrl,
                         "cannot read " + source.string() + ": " + std::strerror(code), copied);
        }
        if (n == 0) break;
        if (!part->Write(buffer.data(), static_cast<size_t>(n), &why))
            return Fault(FileStoreError::LocalIo, objectUrl, why, copied);
        copied += n;
        progress.Report(copied, total);
    }
    // The size was taken once at the start, so an object that shrank or grew meanwhile shows up
    // here: 2000 bytes read of an expected 3000 is refused, and so is 3500. The part file is then
    // not committed.
    if (copied != total)
        return Fault(FileStoreError::Truncated, objectUrl,
                     "the object changed while it was copied (" + std::to_string(copied) + " of " +
                         std::to_string(total) + " bytes)",
                     copied);
    if (!part->Commit(options_.durable, &why))
        return Fault(FileStoreError::LocalIo, objectUrl, why, copied);
    // Comes after the commit, so the final report is not sent for a file that failed to reach its
    // destination.
    progress.Final(copied, total);
    DownloadResult done;
    done.bytesTransferred = copied;
    return done;
}

}  // namespace kavlo
