#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/docstore/DocumentStore.h"

namespace kavlo {

class Configuration;

// Where the document store is and how long its requests may take.
struct DocumentStoreSettings {
    // "sqlite:PATH" (the embedded store; PATH's folder must exist) or a PostgreSQL URI
    // ("postgresql://..." or "postgres://...") or key=value connection string ("host=..."), or
    // the address of the Kavlo service ("https://api.example": readers need no credentials).
    std::string url{};
    std::string password{};  // PostgreSQL, when it is not in the URL
    std::chrono::seconds connectTimeout{5};
    std::chrono::milliseconds requestTimeout{15000};
    std::chrono::milliseconds busyTimeout{5000};
    // The Kavlo service ("http://..." or "https://..."): where its last answers are kept.
    std::filesystem::path keptFolder{};

    // The settings of the configuration (keys "store.*", see docs/configuration.md) and of the
    // environment (KAVLO_STORE_URL, KAVLO_STORE_PASSWORD win over the configuration); the url is
    // `fallbackUrl` when neither names one.
    static DocumentStoreSettings FromConfiguration(const Configuration& config,
                                                   const std::string& fallbackUrl);
};

// Opens the adapter that a store address names; cmd/ uses it at start-up. The embedded store's
// part (DefaultUrl, IsEmbedded, OpenEmbedded) is a library of its own (kavlo_docstore_embedded)
// for programs that link no other store.
class DocumentStoreFactory {
  public:
    // "sqlite:" + dataDir/catalogue.sqlite: the embedded catalogue of a data folder.
    static std::string DefaultUrl(const std::filesystem::path& dataDir);
    // The address names the embedded store ("sqlite:PATH").
    static bool IsEmbedded(const std::string& url);
    // Open for an embedded store's address; std::invalid_argument for any other.
    static std::unique_ptr<DocumentStore> OpenEmbedded(const DocumentStoreSettings& settings);
    // The store; nothing is connected or opened yet (requests do that, and fail as values).
    // Throws std::invalid_argument for an address of no known kind (the text never holds the
    // address itself, which may carry a password).
    static std::unique_ptr<DocumentStore> Open(const DocumentStoreSettings& settings);
};

}  // namespace kavlo
