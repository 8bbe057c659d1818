// kavlo-publish gc: removes the bucket's episode files and pictures that no story names.
#include <cstdio>

#include "PublishCommand.h"
#include "cmd/common/CommandLine.h"
#include "platform/filestore/ObjectWriter.h"
#include "uploading/BucketCollector.h"

namespace kavlo {
namespace {

// Leaves the choice of objects to BucketCollector and turns its report into text: a line per
// removed object, then a summary.
class GcCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_flag("--dry-run", dryRun_, "List what would be removed; remove nothing");
        // The default shown in the help is taken from minAgeMinutes_ at this point, and a negative
        // number is refused during the parse.
        c.add_option("--min-age", minAgeMinutes_,
                     "Keep objects younger than this many minutes (a publish under way may have "
                     "sent them before writing its story)")
            ->capture_default_str()
            ->check(CLI::NonNegativeNumber);
    }
    int Run(PublishContext& context) override {
        BucketCollector collector(context.Store(), context.Files(), context.BucketPath());
        // A dry run takes the same path with the flag passed on, so only the verb in the lines
        // below differs.
        const BucketCollector::Report report =
            collector.Run(std::chrono::minutes(minAgeMinutes_), dryRun_);
        for (const std::string& url : report.removed)
            context.out << (dryRun_ ? "Would remove " : "Removed ") << url << "\n";
        char megabytes[32];
        // Megabytes are decimal here: 2500000 bytes print as "2.5 MB".
        std::snprintf(megabytes, sizeof megabytes, "%.1f MB",
                      static_cast<double>(report.bytesRemoved) / 1e6);
        context.out << (dryRun_ ? "Would remove " : "Removed ") << report.removed.size()
                    << " objects (" << megabytes << ") that no story names; kept " << report.kept
                    << " named and " << report.tooYoung << " younger than " << minAgeMinutes_
                    << " minutes\n";
        // Finding nothing to remove is a success too; the counts are then in the summary alone.
        return kExitSuccess;
    }

  private:
    bool dryRun_ = false;
    int minAgeMinutes_ = 60;
};

KAVLO_PUBLISH_COMMAND(GcCommand, "gc",
                      "Remove the episode files and pictures of the file store that no story "
                      "names (older releases)");

}  // namespace
}  // namespace kavlo
