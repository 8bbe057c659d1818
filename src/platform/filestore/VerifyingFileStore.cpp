/*
 * Wraps another file store so that a covered download is checked before it takes its final name.
 * DownloadToFile sends the inner store to a staging path with a completion handler of its own; a
 * worker then checks the body and renames or removes it, and the outcome is posted to the main
 * thread. A download that did not complete skips the check and its result is passed on unchanged.
 */
#include "platform/filestore/VerifyingFileStore.h"

#include <cstdio>
#include <system_error>

#include "platform/filestore/FileStoreUrls.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace fs = std::filesystem;

VerifyingFileStore::VerifyingFileStore(std::unique_ptr<FileStore> inner, TaskSystem& tasks,
                                       Covers covers, Check check)
    : inner_(std::move(inner)),
      tasks_(tasks),
      covers_(std::move(covers)),
      check_(std::move(check)),
      alive_(std::make_shared<bool>(true)) {}

// The completion lambdas share this flag, so it outlives the store and a result posted earlier can
// still read it and drop itself.
VerifyingFileStore::~VerifyingFileStore() { *alive_ = false; }

// The staging file shares the destination's folder, so the rename does not have to cross folders:
// "docs/a.pdf" is staged as "docs/.a.pdf.verify.part".
fs::path VerifyingFileStore::StagingPath(const fs::path& destination) {
    return destination.parent_path() / ("." + destination.filename().string() + ".verify.part");
}

void VerifyingFileStore::DownloadToFile(const std::string& objectUrl,
                                        const std::string& destinationFileUrl,
                                        ProgressHandler onProgress, CompletionHandler onComplete,
                                        std::optional<CancellationToken> cancellation) {
    const auto destination = PathFromFileUrl(destinationFileUrl);
    // A destination that does not parse as a file URL goes to the inner store too; testing it
    // first also keeps covers_ from dereferencing nothing.
    if (!destination || !covers_(*destination)) {
        inner_->DownloadToFile(objectUrl, destinationFileUrl, std::move(onProgress),
                               std::move(onComplete), std::move(cancellation));
        return;
    }
    const fs::path staging = StagingPath(*destination);
    auto finish = [this, alive = alive_, objectUrl, staging, target = *destination,
                   onComplete = std::move(onComplete)](const DownloadResult& result) {
        if (!result.Completed()) {
            if (onComplete) onComplete(result);
            return;
        }
        // The check may take a while for a large file: a worker runs it, the main thread hears.
        tasks_.RunInBackground([this, alive, objectUrl, staging, target, onComplete, result] {
            DownloadResult outcome = result;
            std::string why = check_(staging, target);
            std::error_code ec;
            if (why.empty()) {
                fs::rename(staging, target, ec);
                if (ec) why = "the downloaded file could not be moved into place: " + ec.message();
            }
            if (!why.empty()) {
                // The removal reuses ec and its outcome is ignored, since the reason to report is
                // already in why.
                fs::remove(staging, ec);
                outcome.status = DownloadStatus::Faulted;
                // The opening words tell a failed move from a refused body, so they must match the
                // text set after the rename. A check's reason that starts with the same words is
                // reported as LocalIo as well.
                outcome.error = why.rfind("the downloaded file could not", 0) == 0
                                    ? FileStoreError::LocalIo
                                    : FileStoreError::WrongContent;
                outcome.message = "The download of " + objectUrl + " was refused: " + why;
            }
            tasks_.PostToMain([alive, onComplete, outcome] {
                if (*alive && onComplete) onComplete(outcome);
            });
        });
    };
    // The cancellation token goes to the inner download alone; the check that follows is not given
    // it.
    inner_->DownloadToFile(objectUrl, "file://" + staging.string(), std::move(onProgress),
                           std::move(finish), std::move(cancellation));
}

}  // namespace kavlo
