#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "platform/filestore/CancellationToken.h"
#include "platform/filestore/DownloadResult.h"

namespace kavlo {

class TaskSystem;

// The downloads an adapter has started and not finished, so that its destructor can cancel them
// and wait until no worker still uses the adapter. Any thread.
class ActiveDownloads {
  public:
    uint64_t Add(CancellationToken token);
    void Remove(uint64_t id);
    // Cancels every registered download and blocks until all of them are removed.
    void CancelAllAndWait();

    // Registers a download and runs `work` on a worker; its result reaches `onComplete` on the main
    // thread. The download stays registered until `work` has returned.
    void Run(TaskSystem& tasks, CancellationToken cancel,
             std::function<DownloadResult(const CancellationToken&)> work,
             std::function<void(const DownloadResult&)> onComplete);

  private:
    std::mutex mutex_;
    std::condition_variable empty_;
    std::map<uint64_t, CancellationToken> active_;
    uint64_t nextId_ = 1;
};

}  // namespace kavlo
