#pragma once

#include <atomic>
#include <memory>

namespace kavlo {

// A shared flag that asks a running operation to stop. Copies share one flag; a default-made
// token can be cancelled too (it owns its flag). Any thread.
class CancellationToken {
  public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void Cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool IsCancelled() const { return flag_->load(std::memory_order_relaxed); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace kavlo
