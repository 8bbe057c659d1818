// kavlo-publish demo: writes the demo catalogue (stories, episodes, pictures, home sections,
// settings) into the data folder's catalogue and bucket.
#include <iostream>

#include "PublishCommand.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/filestore/LocalBucketFileStore.h"
#include "platform/services/Configuration.h"
#include "uploading/demo/DemoCatalogue.h"
#include "uploading/demo/DemoContentReader.h"

namespace kavlo {
namespace {

class DemoCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("--source", source_,
                     "A folder of demo texts to use instead of the built-in ones (catalogue.json, "
                     "stories/<id>/story.json, 01.txt ...)")
            ->check(CLI::ExistingDirectory);
        c.add_flag("--force", force_,
                   "Write even into a catalogue that holds stories or sections of its own");
    }

    // Works in two stages with different exit codes: texts that cannot be read end the run with 2
    // before the store is opened, and a DemoCatalogueError while writing ends it with 1.
    int Run(PublishContext& context) override {
        DemoContent content;
        try {
            content = source_.empty() ? DemoContentReader::Embedded()
                                      : DemoContentReader::FromFolder(source_);
        } catch (const DemoContentError& e) {
            context.err << "The demo texts are not usable: " << e.what() << "\n";
            return 2;
        }

        const Configuration& config = context.Config();
        const std::string bucketPath = context.BucketPath();
        const std::string host = bucketPath.substr(std::string("gs://").size());
        // Root and durability come from the options of the local file store, so the demo files
        // follow the same settings as that store.
        const auto local = LocalBucketFileStore::OptionsFromConfiguration(config, context.dataDir);

        DemoCatalogue::Options options;
        options.bucketPath = bucketPath;
        // The bucket's name is a folder below the root: with root /data/bucket and bucket demo,
        // the files go to /data/bucket/demo.
        options.bucketFolder = local.root / host;
        options.durable = local.durable;
        options.force = force_;
        DemoCatalogue catalogue(context.Store(), context.Tasks(), context.Typesetting(), options);
        DemoCatalogue::Summary summary;
        try {
            // The summary is assigned only when Write returns, so the counts printed below belong
            // to a completed run.
            summary = catalogue.Write(content);
        } catch (const DemoCatalogueError& e) {
            context.ReportFailure(e.what());
            return 1;
        }
        // With a base URL configured, files are looked up there while this command has written
        // them to the local folder, so they must be copied by hand. The note goes to the error
        // stream and leaves the exit status at 0.
        if (config.Has("filestore.baseUrl"))
            context.err << "Note: the configuration serves files from "
                        << config.GetString("filestore.baseUrl") << "; copy "
                        << options.bucketFolder.string() << " there for the app to find them.\n";
        context.out << "Demo catalogue written to " << context.Store().Describe() << ": "
                    << summary.stories << " stories, " << summary.episodes << " episodes ("
                    << summary.pages << " pages), " << summary.pictures << " pictures, "
                    << summary.sections << " home sections and the settings; files in "
                    << options.bucketFolder.string() << ": " << summary.filesWritten << " written, "
                    << summary.filesKept << " unchanged\n";
        return 0;
    }

  private:
    std::string source_;
    bool force_ = false;
};

KAVLO_PUBLISH_COMMAND(DemoCommand, "demo",
                      "Write the demo catalogue: stories with typeset episodes, pictures, home "
                      "sections and settings");

}  // namespace
}  // namespace kavlo
