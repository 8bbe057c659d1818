/*
 * Chooses a store adapter from the form of the address and copies over the settings that adapter
 * uses. The tests run from the embedded prefix through PostgreSQL to HTTP, and an address that
 * matches none of them ends in an exception.
 */
#include "platform/docstore/DocumentStoreFactory.h"

#include <stdexcept>

#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/ServiceDocumentStore.h"
#include "platform/net/ServiceClient.h"

namespace kavlo {

std::unique_ptr<DocumentStore> DocumentStoreFactory::Open(const DocumentStoreSettings& settings) {
    const std::string& url = settings.url;
    if (IsEmbedded(url)) return OpenEmbedded(settings);
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0 ||
        (url.find("://") == std::string::npos && url.find('=') != std::string::npos)) {
        PostgresStoreOptions options;
        options.connection = url;
        options.password = settings.password;
        options.connectTimeout = settings.connectTimeout;
        options.requestTimeout = settings.requestTimeout;
        return std::make_unique<PostgresDocumentStore>(options);
    }
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
        ServiceClient::Options options;
        options.baseUrl = url;
        options.connectTimeout = settings.connectTimeout;
        options.timeout = settings.requestTimeout;
        if (settings.keptFolder.empty())
            throw std::invalid_argument(
                "The catalogue service needs a folder for its kept answers");
        return std::make_unique<ServiceDocumentStore>(std::make_unique<ServiceClient>(options),
                                                      settings.keptFolder);
    }
    const auto colon = url.find(':');
    throw std::invalid_argument(colon == std::string::npos || colon > 20
                                    ? std::string("The store address is neither sqlite:PATH, a "
                                                  "postgresql:// URI nor an http(s):// service")
                                    : "Unknown kind of store address \"" + url.substr(0, colon) +
                                          ":\" (use sqlite:PATH or postgresql://...)");
}

}  // namespace kavlo
