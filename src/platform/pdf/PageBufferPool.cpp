/*
 * Lends page buffers and gets them back through the deleter each storage carries: when a storage
 * goes, its buffer returns through Give while the pool lives and has room, and is freed otherwise.
 */
#include "platform/pdf/PageBufferPool.h"

namespace kavlo {

Texture::Storage PageBufferPool::Take(size_t bytes) {
    uint8_t* buffer = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (auto it = spares_.begin(); it != spares_.end(); ++it) {
            // Just an exact match will do, since the deleter records this size for the buffer's
            // return.
            if (it->bytes == bytes) {
                buffer = it->buffer;
                spares_.erase(it);
                break;
            }
        }
    }
    if (!buffer) buffer = new uint8_t[bytes];
    // Weak, so that a storage still in use does not keep the pool alive.
    std::weak_ptr<PageBufferPool> pool = weak_from_this();
    return Texture::Storage(buffer, [pool, bytes](uint8_t* p) {
        if (auto owner = pool.lock()) {
            owner->Give(p, bytes);
        } else {
            delete[] p;
        }
    });
}

void PageBufferPool::Give(uint8_t* buffer, size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        if (spares_.size() < capacity_) {
            spares_.push_back({buffer, bytes});
            return;
        }
    }
    delete[] buffer;
}

size_t PageBufferPool::SpareCount() const {
    std::lock_guard lock(mutex_);
    return spares_.size();
}

PageBufferPool::~PageBufferPool() {
    for (const auto& spare : spares_) delete[] spare.buffer;
}

}  // namespace kavlo
