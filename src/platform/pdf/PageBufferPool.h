#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/images/Texture.h"

namespace kavlo {

// Pixel memory for rendered pages, used again when a page's texture goes. A fresh buffer of a few
// megabytes costs a page fault for every 4 KiB the first time it is written (about as long as
// drawing the page), and freed buffers scattered over the allocator's per-thread arenas keep the
// process large; a handful of buffers passed round avoids both. Thread-safe; the buffers handed
// out may outlive the pool (they are then simply freed).
class PageBufferPool : public std::enable_shared_from_this<PageBufferPool> {
  public:
    static std::shared_ptr<PageBufferPool> Make(size_t spareBuffers) {
        return std::shared_ptr<PageBufferPool>(new PageBufferPool(spareBuffers));
    }

    // A buffer of exactly `bytes`, unset: a spare one of that size when there is one.
    Texture::Storage Take(size_t bytes);
    size_t SpareCount() const;

  private:
    explicit PageBufferPool(size_t spareBuffers) : capacity_(spareBuffers) {}
    void Give(uint8_t* buffer, size_t bytes);

    struct Spare {
        uint8_t* buffer;
        size_t bytes;
    };
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<Spare> spares_;

  public:
    ~PageBufferPool();
};

}  // namespace kavlo
