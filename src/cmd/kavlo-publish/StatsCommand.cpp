// kavlo-publish stats: the readers' events per story, from the analytics event log.
#include "JsonOutput.h"
#include "PublishCommand.h"
#include "platform/analytics/OpenEventLog.h"
#include "platform/analytics/StoryStats.h"
#include "platform/docstore/DocumentStore.h"

namespace kavlo {
namespace {

// Joins two sources into one report: the summary of the analytics event log and the story list of
// the document store. BuildStoryStats combines them, and the report is printed either as formatted
// text or as JSON written out field by field. Failure to read either source exits with 1 before
// any figure is printed.
class StatsCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("--story", story_, "Only this story (listed even when nothing names it)");
        c.add_flag("--json", json_, "The figures as one JSON document");
    }

    int Run(PublishContext& context) override {
        // An empty story_ means all stories, so only a given id is checked, before the log or the
        // store is opened.
        if (!story_.empty() && !context.ValidIdentifier(story_, "story id")) return 2;
        // The log the app writes: "analytics.url" of the configuration, else the data folder's.
        std::unique_ptr<EventLog> log = OpenEventLog(context.Config(), context.dataDir);
        EventSummary summary;
        if (const EventLogError error = log->Summarize(summary); !error.Ok()) {
            context.ReportFailure("Cannot read the event log " + log->Describe() + ": " +
                                  error.message);
            return 1;
        }
        // Episode events name only their episode: the catalogue says whose it is.
        auto stories = context.Store().List("stories");
        // The whole collection is read even with --story, and a failure ends the command although
        // the log was readable: without the catalogue, episode events could not be assigned to
        // their stories.
        if (!stories.Ok()) {
            context.ReportFailure("Cannot read the stories: " + stories.ExceptionText());
            return 1;
        }
        // The empty option text becomes nullopt here, which asks for a report without a story
        // filter.
        const StoryStatsReport report =
            BuildStoryStats(summary, EpisodeStoriesFromCatalogue(stories.value),
                            story_.empty() ? std::nullopt : std::optional<std::string>(story_));
        if (!json_) {
            context.out << FormatStoryStats(report);
            return 0;
        }
        JsonOutput out;
        // The shape is {"readers": N, "stories": [{"id": ..., "events": {...}, ...}],
        // "otherEvents": {...}}. Each Key must be followed by one value and each Start closed by
        // its End, in this order.
        out.w().StartObject();
        out.Field("readers", report.readers);
        out.Key("stories");
        out.w().StartArray();
        for (const StoryStats& story : report.stories) {
            out.w().StartObject();
            out.Field("id", story.storyId);
            out.Key("events");
            out.w().StartObject();
            // Event names become the keys, so a story without counts gets an empty object.
            for (const auto& [name, count] : story.eventCounts) out.Field(name, count);
            out.w().EndObject();
            out.Field("startedReaders", story.startedReaders);
            out.Field("resumedReaders", story.resumedReaders);
            out.Field("completedReaders", story.completedReaders);
            out.w().EndObject();
        }
        out.w().EndArray();
        out.Key("otherEvents");
        out.w().StartObject();
        for (const auto& [name, count] : report.otherEvents) out.Field(name, count);
        out.w().EndObject();
        out.w().EndObject();
        context.out << out.Text();
        return 0;
    }

  private:
    std::string story_;
    bool json_ = false;
};

KAVLO_PUBLISH_COMMAND(StatsCommand, "stats",
                      "Print per story the counts of each event and the share of readers who "
                      "started, resumed and completed it");

}  // namespace
}  // namespace kavlo
