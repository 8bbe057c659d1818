#pragma once

#include <cstdint>
#include <string>

namespace kavlo {

// The device's key-value preference store: integers and texts under string keys.
// Main thread only. Every change is stored at once; reading a key of the other kind gives the
// default.
class PreferenceStore {
  public:
    virtual ~PreferenceStore() = default;

    virtual int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const = 0;
    virtual std::string GetString(const std::string& key,
                                  const std::string& defaultValue = "") const = 0;
    virtual void SetInt(const std::string& key, int32_t value) = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    virtual bool HasKey(const std::string& key) const = 0;
    virtual void DeleteKey(const std::string& key) = 0;
    virtual void DeleteAll() = 0;
};

}  // namespace kavlo
