#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kavlo {

// The deployment settings and service addresses, read from one JSON file (the --config flag).
// Keys are dotted paths into nested objects ("store.url", "ads.interstitialFillRate"); every
// getter falls back to the default given by the caller, so a missing file means "the build's
// defaults". Secrets may instead come from the environment (EnvOr), and never reach a log line.
// Keys in use are listed in docs/configuration.md.
class Configuration {
  public:
    Configuration();
    // Both throw on bad JSON, more than MaxBytes or nesting deeper than MaxDepth.
    static Configuration FromFile(const std::filesystem::path& file);
    static Configuration FromText(const std::string& json);

    // The most a configuration file may hold, and how deep its objects and lists may nest.
    static constexpr size_t MaxBytes = 1 << 20;
    static constexpr int MaxDepth = 32;

    std::string GetString(const std::string& key, const std::string& fallback = "") const;
    // The number at `key`, or `fallback` when the key is absent. A value that is not a number,
    // not finite or outside [min, max] throws std::invalid_argument naming the key and the range
    // (the wrong shape for that setting), before any caller converts it to a narrower type.
    double GetNumber(const std::string& key, double fallback, double min, double max) const;
    // As GetNumber, for whole numbers (1.5 is the wrong shape; 2.0 and 2e3 are whole).
    int64_t GetWholeNumber(const std::string& key, int64_t fallback, int64_t min,
                           int64_t max) const;
    int64_t GetInt(const std::string& key, int64_t fallback = 0) const;
    double GetDouble(const std::string& key, double fallback = 0) const;
    bool GetBool(const std::string& key, bool fallback = false) const;
    bool Has(const std::string& key) const;

    // Sets a text or number (tests, command-line overrides).
    void SetString(const std::string& key, const std::string& value);
    void SetDouble(const std::string& key, double value);

    // The environment variable when set and not empty, else the configuration's value.
    std::string EnvOr(const char* variable, const std::string& key,
                      const std::string& fallback = "") const;

  private:
    const rapidjson::Value* Find(const std::string& key) const;
    rapidjson::Value& Ensure(const std::string& key);

    std::shared_ptr<rapidjson::Document> doc_;
};

}  // namespace kavlo
