#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

#include "platform/images/Texture.h"

namespace kavlo {

// Decoded pictures by URL, the least recently used dropped first once their pixels pass a byte
// budget. A picture larger than the whole budget is not kept. One thread (the main thread).
class MemoryPictureCache {
  public:
    explicit MemoryPictureCache(size_t budgetBytes) : budget_(budgetBytes) {}

    TextureRef Find(const std::string& url);  // nullptr when absent; marks it recently used
    void Put(const std::string& url, TextureRef texture);
    size_t Bytes() const { return bytes_; }
    size_t Count() const { return entries_.size(); }

  private:
    struct Entry {
        TextureRef texture;
        std::list<std::string>::iterator age;
    };
    void Trim();

    size_t budget_;
    size_t bytes_ = 0;
    std::list<std::string> order_;  // most recent first
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kavlo
