#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>

namespace kavlo {

class Configuration;
class DocumentStore;
class ObjectWriter;
class TaskSystem;
class Typesetter;

// What every subcommand shares: the global options and the services they lead to, opened on
// first use (a subcommand with bad arguments opens nothing).
class PublishContext {
  public:
    PublishContext(std::ostream& out, std::ostream& err);
    ~PublishContext();

    // Global options.
    std::string storeUrl;    // --store: "" means the configuration, the environment, the default
    std::string dataDir;     // --data-dir
    std::string configFile;  // --config
    bool create = false;     // --create: an absent SQLite catalogue named by address is made

    // The configuration file, or the defaults when there is none; throws on a bad file.
    const Configuration& Config();
    // The document store named by --store, KAVLO_STORE_URL, "store.url" of the configuration,
    // or the embedded catalogue of the data folder (the folder is created for it). An SQLite
    // file named by address must exist unless `create`. Throws std::exception with a message
    // for the operator when the address is unusable.
    DocumentStore& Store();
    // The address Store() opens: --store, else the environment or the configuration, else the
    // data folder's embedded catalogue.
    std::string StoreUrl();
    TaskSystem& Tasks();
    // The writing side of the configured file store ("filestore.kind"). Throws
    // std::invalid_argument with a message for the operator.
    ObjectWriter& Files();
    // The deployment's bucket, "gs://" + host, as the app reads it.
    std::string BucketPath();
    const Typesetter& Typesetting();
    // Whether `id` can name one document of a collection; else says why on `err`.
    bool ValidIdentifier(const std::string& id, const std::string& what);
    // A store failure for the operator, on `err`.
    void ReportFailure(const std::string& message);
    // Why the document store will refuse writes, when that can be told before trying (an
    // embedded catalogue, or its folder, that this user cannot write; a server that takes no
    // writes or a role that may not write); "" otherwise.
    std::string StoreWriteProblem();

    // Runs main-thread completions until `done` is true or `limit` passes; false on timeout.
    bool RunUntil(const bool& done, std::chrono::seconds limit = std::chrono::seconds(120));

    std::ostream& out;
    std::ostream& err;

  private:
    std::unique_ptr<Configuration> config_;
    std::unique_ptr<DocumentStore> store_;
    std::unique_ptr<TaskSystem> tasks_;
    std::unique_ptr<ObjectWriter> files_;
    std::unique_ptr<Typesetter> typesetter_;
};

}  // namespace kavlo
