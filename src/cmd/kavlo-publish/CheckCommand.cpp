// kavlo-publish check: reads the whole catalogue and its files and lists every problem.
#include <filesystem>

#include "JsonOutput.h"
#include "PublishCommand.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/filestore/FileStore.h"
#include "platform/filestore/FileStoreFactory.h"
#include "platform/filestore/FileStoreUrls.h"
#include "platform/filestore/LocalBucketFileStore.h"
#include "uploading/CatalogueCheck.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// A scratch folder of this process's own, removed at the end.
class ScratchFolder {
  public:
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real name afterwards. If it fails the constructor throws, the destructor does not run
    // and there is no folder to remove.
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "kavlo-check-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a scratch folder");
        path_ = pattern;
    }
    // The error_code form keeps remove_all from throwing out of a destructor, which matters when
    // the folder is being removed because another exception is on its way up. A failed removal is
    // passed over silently.
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Gathers what CatalogueCheck needs (the catalogue, a file store to read from, a scratch folder
// and the options), runs it once, and prints the same result either as text or as JSON. The exit
// status depends on the problems alone, not on the output form.
class CheckCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_flag("--json", json_, "The report as one JSON document");
        c.add_flag("--deep", deep_,
                   "Fetch and open every file, also those whose bytes the store shows to be the "
                   "ones publish checked");
    }
    int Run(PublishContext& context) override {
        // Declared first so that it is destroyed last, after the check and the file store that are
        // used while the folder is in place.
        ScratchFolder scratch;
        std::unique_ptr<FileStore> files =
            CreateFileStore(context.Config(), context.dataDir, context.Tasks());
        // The local bucket's files are checked where they lie: check writes nothing.
        CatalogueCheck::Options options;
        options.deep = deep_;
        // The store's facts about its objects, when it has a writing side this tool can
        // open (not the http store, nor S3 without credentials): without them every file is
        // fetched.
        try {
            // The pointer is borrowed from the context, which outlives this call.
            options.objects = &context.Files();
        } catch (const std::exception&) {
            options.objects = nullptr;
        }
        // The cast gives null for another kind of store, and inPlace then stays unset. The lambda
        // holds a plain pointer into `files`, which lives until Run returns.
        if (auto* local = dynamic_cast<LocalBucketFileStore*>(files.get()))
            options.inPlace = [local](const std::string& url) -> std::optional<fs::path> {
                // The host part of the address selects the bucket's folder and the rest is the
                // path below it. An address that does not parse, or that names nothing below the
                // bucket, has no local path.
                const auto location = ParseObjectUrl(url, nullptr);
                if (!location || location->segments.empty()) return std::nullopt;
                return local->BucketFolder(location->host) / location->Path();
            };
        CatalogueCheck check(context.Store(), *files, context.Tasks(), context.BucketPath(),
                             scratch.path(), options);
        const CatalogueCheck::Result result = check.Run();
        if (json_) {
            JsonOutput out;
            out.w().StartObject();
            out.Field("sections", result.sections);
            out.Field("stories", result.stories);
            out.Field("episodes", result.episodes);
            out.Field("pictures", result.pictures);
            out.Key("problems");
            // The array is written even when there are no problems, so a script can read
            // "problems" without testing for it.
            out.w().StartArray();
            for (const auto& problem : result.problems) {
                out.w().StartObject();
                out.Field("where", problem.where);
                out.Field("problem", problem.what);
                out.w().EndObject();
            }
            out.w().EndArray();
            out.w().EndObject();
            context.out << out.Text();
        } else {
            for (const auto& problem : result.problems) context.out << problem.Line() << "\n";
            // Reads "No problems in ...", "1 problem in ..." or "3 problems in ..." for 0, 1 and 3
            // entries.
            context.out << (result.problems.empty()
                                ? "No problems"
                                : std::to_string(result.problems.size()) + " problem" +
                                      (result.problems.size() == 1 ? "" : "s"))
                        << " in " << result.sections << " sections, " << result.stories
                        << " stories, " << result.episodes << " episodes and " << result.pictures
                        << " pictures of " << context.Store().Describe() << "\n";
        }
        return result.problems.empty() ? 0 : 1;
    }

  private:
    bool json_ = false;
    bool deep_ = false;
};

KAVLO_PUBLISH_COMMAND(CheckCommand, "check",
                      "Check the whole catalogue and its files as readers would meet them "
                      "(read-only; exit status 1 when there are problems)");

}  // namespace
}  // namespace kavlo
