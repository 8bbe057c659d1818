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
    static Configuration FromFile(const std::filesystem::path& file);  // throws on bad JSON
    static Configuration FromText(const std::string& json);            // throws on bad JSON

    std::string GetString(const std::string& key, const std::string& fallback = "") const;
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
