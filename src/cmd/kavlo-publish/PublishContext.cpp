/*
 * Gives the commands their configuration, document store and task system, each made on first use
 * and kept for later calls. Store() depends on Config(), and both read public fields such as
 * configFile, storeUrl, dataDir and create, so these must be set before the first call; later
 * changes do not reach what is already made. The remaining methods check identifiers and write
 * access, report failures and wait for asynchronous work.
 */
#include "PublishContext.h"

#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentStoreFactory.h"
#include "platform/filestore/ObjectWriter.h"
#include "platform/services/Configuration.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/tasks/TaskSystem.h"
#include "typesetting/Typesetter.h"
#include "uploading/StoryIdentifier.h"

namespace kavlo {

PublishContext::PublishContext(std::ostream& out, std::ostream& err) : out(out), err(err) {}

PublishContext::~PublishContext() {
    // Requests still queued end before the store they use goes away.
    if (tasks_) tasks_->RunUntilIdle(std::chrono::seconds(60));
    // Reset by hand so that the task system ends before the members are destroyed, whatever their
    // order of declaration. The wait above is limited to 60 seconds.
    tasks_.reset();
}

const Configuration& PublishContext::Config() {
    if (!config_)
        config_ = std::make_unique<Configuration>(
            configFile.empty() ? Configuration() : Configuration::FromFile(configFile));
    return *config_;
}

// An address set in storeUrl wins over the configuration, which in turn gets the default below
// dataDir as its fallback. The store is not opened for this.
std::string PublishContext::StoreUrl() {
    if (!storeUrl.empty()) return storeUrl;
    return DocumentStoreSettings::FromConfiguration(Config(),
                                                    DocumentStoreFactory::DefaultUrl(dataDir))
        .url;
}

DocumentStore& PublishContext::Store() {
    if (store_) return *store_;
    const std::string fallback = DocumentStoreFactory::DefaultUrl(dataDir);
    auto settings = DocumentStoreSettings::FromConfiguration(Config(), fallback);
    // Only the address is replaced; the other settings still come from the configuration.
    if (!storeUrl.empty()) settings.url = storeUrl;
    // The default catalogue may be made without `create`, so its folder is prepared here. An
    // embedded store elsewhere must already exist as a file unless `create` is set.
    if (settings.url == fallback) {
        std::filesystem::create_directories(dataDir);
    } else if (DocumentStoreFactory::IsEmbedded(settings.url) && !create) {
        // A mistyped name must not become a new, empty catalogue.
        const std::filesystem::path file = settings.url.substr(std::string("sqlite:").size());
        // With an error code, a path that cannot be examined counts as no catalogue and gets the
        // message below, not a filesystem exception.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            throw std::runtime_error("There is no catalogue at " + file.string() +
                                     " (--create makes a new one there)");
    }
#ifdef KAVLO_PUBLISH_FRONT
    // The front links the embedded store only; main hands every other address to the tools.
    store_ = DocumentStoreFactory::OpenEmbedded(settings);
#else
    store_ = DocumentStoreFactory::Open(settings);
#endif
    return *store_;
}

TaskSystem& PublishContext::Tasks() {
    if (!tasks_) tasks_ = std::make_unique<TaskSystem>(2);
    return *tasks_;
}

std::string PublishContext::BucketPath() {
    return DeploymentSettings::FromConfiguration(Config()).BucketPath();
}

// StoryIdProblem returns the reason or an empty text. Section identifiers pass through the same
// rule; `what` only changes the wording.
bool PublishContext::ValidIdentifier(const std::string& id, const std::string& what) {
    const std::string why = StoryIdProblem(id);
    if (why.empty()) return true;
    ReportFailure("Invalid " + what + " " + why);
    return false;
}

void PublishContext::ReportFailure(const std::string& message) { err << message << "\n"; }

// For an embedded store the answer comes from file permissions, without opening or creating the
// file; another store is opened and asked. An empty text means no problem was found.
std::string PublishContext::StoreWriteProblem() {
    const std::string url = StoreUrl();
    if (!DocumentStoreFactory::IsEmbedded(url)) return Store().WriteProblem();
    const std::filesystem::path file = url.substr(std::string("sqlite:").size());
    // A bare name such as "a.db" has no parent path, so the current folder is tested. A missing
    // file passes as long as its folder can be written.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0)
        return "The catalogue " + file.string() + " is read-only for this user";
    // The journal files are made beside it.
    if (::access(folder.c_str(), W_OK) != 0)
        return "The catalogue's folder " + folder.string() + " is read-only for this user";
    return "";
}

// `done` is a reference to a flag that work run by DrainMain is expected to set, so the caller
// must keep it alive. The second test lets a flag set in the last drain count even when the
// deadline has passed, and each wait is limited to 50 ms so that the deadline is looked at
// regularly.
bool PublishContext::RunUntil(const bool& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done) {
        Tasks().DrainMain();
        if (done) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        Tasks().WaitForActivity(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace kavlo
