// kavlo-publish grid: sets the story list of the home grid section.
#include "PublishCommand.h"
#include "uploading/Uploading.h"

namespace kavlo {
namespace {

class GridCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("ids", ids_, "Story identifiers in display order (none: an empty grid)");
    }

    int Run(PublishContext& context) override {
        // Every identifier is checked before the upload starts, so one bad entry means nothing is
        // written. An empty list passes.
        for (const auto& id : ids_)
            if (!context.ValidIdentifier(id, "story identifier")) return 2;
        Uploading uploading(context.Store(), context.Tasks());
        uploading.grid = ids_;
        bool done = false, ok = false;
        // The result arrives through this callback. done says that an answer came and ok what it
        // was, so a timeout can be told from a refused write.
        uploading.AddToGrid([&](bool success) {
            ok = success;
            done = true;
        });
        // Keeps the task system's main queue running while waiting for done.
        if (!context.RunUntil(done)) {
            context.ReportFailure("The document store did not finish the write in time");
            return 1;
        }
        return ok ? 0 : 1;
    }

  private:
    std::vector<std::string> ids_;
};

KAVLO_PUBLISH_COMMAND(GridCommand, "grid",
                      "Replace the story list of the existing section home/grid");

}  // namespace
}  // namespace kavlo
