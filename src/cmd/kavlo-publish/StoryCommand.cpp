// kavlo-publish story: writes one story document with its episode entries.
#include <limits>

#include "PublishCommand.h"
#include "uploading/Uploading.h"

namespace kavlo {
namespace {

// Copies the command line's options into an Uploading and waits for it to write the story. The
// write is asynchronous: AddStory reports through a callback, and Run drives the context's
// main-thread completions until that callback has fired or the time limit passes. Text options
// keep the difference between left out and given as empty, which the uploader's optional fields
// carry on.
class StoryCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("--id", id_, "Story identifier: the document stories/ID")->required();
        name_ = Text(c, "--name", "Story title (\"name\")");
        file_ = Text(c, "--file", "The story's \"file\" value");
        icon_ = Text(c, "--icon", "Artwork address of icon tiles (\"icon\")");
        portrait_ = Text(c, "--portrait-icon", "Artwork address of portrait tiles");
        landscape_ = Text(c, "--landscape-icon", "Artwork address of landscape tiles and covers");
        filePrefix_ =
            Text(c, "--episode-file-prefix", "Start of each episode's file: P1.pdf, P2.pdf ...");
        idPrefix_ =
            Text(c, "--episode-id-prefix", "Start of each episode's identifier: Q1, Q2 ...");
        // Negative numbers are accepted on purpose and mean no episodes, as 0 does; only the upper
        // end is limited, by the uploader's own maximum.
        c.add_option("--episodes", episodes_, "Number of episodes (0 or less: none)")
            ->check(CLI::Range(std::numeric_limits<int32_t>::min(), Uploading::MaxEpisodes));
        c.add_flag("--unpublished", unpublished_, "Write \"publish\" false (default true)");
        c.add_option("--status", status_, "The \"status\" text")->capture_default_str();
    }

    int Run(PublishContext& context) override {
        if (!context.ValidIdentifier(id_, "story identifier")) return 2;
        Uploading uploading(context.Store(), context.Tasks());
        uploading.storyID = id_;
        uploading.storyname = Given(name_);
        uploading.file = Given(file_);
        uploading.icon = Given(icon_);
        uploading.portraiticon = Given(portrait_);
        uploading.landscapeicon = Given(landscape_);
        uploading.filenameprefix = Given(filePrefix_);
        uploading.episodeIDPrefix = Given(idPrefix_);
        uploading.totalEpisodes = episodes_;
        // The flag is the negative of the field: without --unpublished the story is written as
        // published.
        uploading.ispublish = !unpublished_;
        uploading.status = status_;
        bool done = false, ok = false;
        // `ok` is set before `done`, because `done` is what ends the wait below and `ok` is read
        // right after it.
        uploading.AddStory([&](bool success) {
            ok = success;
            done = true;
        });
        // Uses RunUntil's default limit of 120 seconds. It takes `done` by reference, so it sees
        // the change the callback makes.
        if (!context.RunUntil(done)) {
            context.ReportFailure("The document store did not finish the write in time");
            return 1;
        }
        return ok ? 0 : 1;
    }

  private:
    // Pairs the option with its value, since the value alone cannot tell whether the option was
    // given.
    struct TextOption {
        CLI::Option* option = nullptr;
        std::string value;
    };

    // CLI11 keeps a reference to `value` and fills it during parsing, after Configure has
    // returned. The heap allocation keeps that address fixed while the pointer moves into its
    // member.
    static std::unique_ptr<TextOption> Text(CLI::App& c, const char* name, const char* help) {
        auto text = std::make_unique<TextOption>();
        text->option = c.add_option(name, text->value, help);
        return text;
    }
    // A flag left out stays none, as the uploader's fields start.
    static std::optional<std::string> Given(const std::unique_ptr<TextOption>& text) {
        // `--name ""` has a count of 1 and yields an empty string; no --name has a count of 0 and
        // yields nullopt.
        if (text->option->count() == 0) return std::nullopt;
        return text->value;
    }

    std::string id_;
    std::unique_ptr<TextOption> name_, file_, icon_, portrait_, landscape_, filePrefix_, idPrefix_;
    int32_t episodes_ = 0;
    bool unpublished_ = false;
    std::string status_ = "publish";
};

KAVLO_PUBLISH_COMMAND(StoryCommand, "story", "Add or replace a story with its episodes");

}  // namespace
}  // namespace kavlo
