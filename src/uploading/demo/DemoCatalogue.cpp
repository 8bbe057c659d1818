/*
 * Fills a bucket folder and a document store with the demo's stories. Write first makes sure that
 * the catalogue holds nothing foreign, unless forced, then typesets and paints the files, and only
 * afterwards writes the stories, home sections and settings. Each story goes through the uploader,
 * whose completion is awaited by draining the main queue, and is then read back and patched with
 * what the uploader does not set. Failures of the store, the typesetter and the bucket are turned
 * into DemoCatalogueError on the way out.
 */
#include "uploading/demo/DemoCatalogue.h"

#include <chrono>
#include <set>

#include "platform/docstore/DocumentStore.h"
#include "platform/tasks/TaskSystem.h"
#include "typesetting/Typesetter.h"
#include "uploading/Uploading.h"
#include "uploading/demo/BucketWriter.h"

namespace kavlo {

namespace {

// Unwraps a store result or throws; `what` completes the sentence "failed to ...". The value is
// returned by moving it out, so callers can loop over it directly.
template <typename T>
T Check(StoreResult<T> result, const std::string& what) {
    if (!result.Ok())
        throw DemoCatalogueError("The document store failed to " + what + ": " +
                                 result.ExceptionText());
    return std::move(result.value);
}

}  // namespace

DemoCatalogue::DemoCatalogue(DocumentStore& store, TaskSystem& tasks, const Typesetter& typesetter,
                             Options options)
    : store_(store), tasks_(tasks), typesetter_(typesetter), options_(std::move(options)) {}

// WriteStory gives the uploader the same path as a prefix, "episodes/<id>/ep", to which it adds
// the number and ".pdf". Change both together, or the documents will name files that were not
// written.
std::string DemoCatalogue::EpisodeFile(const std::string& storyId, int number) {
    return "episodes/" + storyId + "/ep" + std::to_string(number) + ".pdf";
}

// Must agree with the episodeIDPrefix set in WriteStory, which gives "<id>-ep" plus the number.
std::string DemoCatalogue::EpisodeId(const std::string& storyId, int number) {
    return storyId + "-ep" + std::to_string(number);
}

// Relative to the bucket. WriteStory puts the bucket's address in front for the document, whereas
// episode files are named there without it.
std::string DemoCatalogue::PictureObject(const std::string& storyId, CoverShape shape) {
    return "covers/" + storyId + "/" + CoverDesign::FileName(shape);
}

DemoCatalogue::Summary DemoCatalogue::Write(const DemoContent& content) {
    // Runs before the first write, so a refusal leaves both the bucket and the store as they were.
    if (!options_.force) CheckCatalogueIsTheDemos(content);
    Summary summary;
    WriteFiles(content, summary);

    // Oldest first: the library lists the newest "updateTime" first.
    for (auto story = content.stories.rbegin(); story != content.stories.rend(); ++story)
        WriteStory(*story);
    summary.stories = static_cast<int>(content.stories.size());

    for (const auto& [id, fields] : content.sections)
        Check(store_.Set("home/" + id, fields), "write the home section " + id);
    summary.sections = static_cast<int>(content.sections.size());
    Check(store_.Set("settings/app_settings", content.settings), "write the settings");
    return summary;
}

// Collects the paths this content would write and looks for others in the two collections.
// Documents left by an earlier run of the same content count as the demo's own, so a repeat
// passes; a story since removed from the content counts as foreign.
void DemoCatalogue::CheckCatalogueIsTheDemos(const DemoContent& content) {
    std::set<std::string> ours;
    for (const auto& story : content.stories) ours.insert("stories/" + story.id);
    for (const auto& [id, fields] : content.sections) ours.insert("home/" + id);
    std::vector<std::string> foreign;
    for (const char* collection : {"stories", "home"})
        for (const auto& document :
             Check(store_.List(collection), std::string("read the collection ") + collection))
            if (!ours.count(std::string(collection) + "/" + document.id))
                foreign.push_back(std::string(collection) + "/" + document.id);
    if (foreign.empty()) return;
    std::string list;
    // At most five are named: seven foreign documents give five paths and "and 2 more".
    for (size_t i = 0; i < foreign.size() && i < 5; ++i) list += (i ? ", " : "") + foreign[i];
    if (foreign.size() > 5) list += " and " + std::to_string(foreign.size() - 5) + " more";
    throw DemoCatalogueError("The catalogue at " + store_.Describe() +
                             " holds documents that are not the demo's (" + list +
                             "); the demo replaces the home sections and the settings. Write it "
                             "into an empty catalogue, or pass --force.");
}

// Everything is typeset and painted on each run, even when the bucket then keeps its copy, so the
// page count covers all episodes. After a full run, filesWritten plus filesKept equals episodes
// plus pictures.
void DemoCatalogue::WriteFiles(const DemoContent& content, Summary& summary) {
    BucketWriter bucket(options_.bucketFolder, options_.durable);
    auto put = [&](const std::string& object, const std::string& bytes) {
        try {
            if (bucket.Put(object, bytes) == BucketWriter::Outcome::Written)
                ++summary.filesWritten;
            else
                ++summary.filesKept;
        } catch (const std::exception& e) {
            throw DemoCatalogueError(e.what());
        }
    };

    for (const DemoStory& story : content.stories) {
        for (size_t i = 0; i < story.episodes.size(); ++i) {
            const int number = static_cast<int>(i + 1);
            EpisodePdf pdf;
            try {
                // The edition comes from the content, not from the clock; a date that moved would
                // change the PDF's bytes and make the bucket write it again.
                EpisodeHeading heading{story.name, story.author, number, content.edition,
                                       "kavlo-publish demo"};
                pdf = typesetter_.Typeset(heading, DemoStory::Chapter(story.episodes[i]));
            } catch (const std::exception& e) {
                throw DemoCatalogueError(e.what());
            }
            put(EpisodeFile(story.id, number), pdf.pdf);
            ++summary.episodes;
            summary.pages += pdf.pages;
        }
        const CoverDesign cover = story.Cover();
        for (CoverShape shape : kCoverShapes) {
            std::string png;
            try {
                png = typesetter_.Paint(cover, shape);
            } catch (const std::exception& e) {
                throw DemoCatalogueError(e.what());
            }
            put(PictureObject(story.id, shape), png);
            ++summary.pictures;
        }
    }
}

// Works in two steps: the uploader replaces the document, then an update adds to it. The update
// does not name the update time, so the one set by the uploader stays.
void DemoCatalogue::WriteStory(const DemoStory& story) {
    const std::string bucket = options_.bucketPath + "/";
    Uploading uploading(store_, tasks_);
    uploading.storyID = story.id;
    uploading.storyname = story.name;
    uploading.file = "episodes/" + story.id;
    uploading.icon = bucket + PictureObject(story.id, CoverShape::Icon);
    uploading.portraiticon = bucket + PictureObject(story.id, CoverShape::Portrait);
    uploading.landscapeicon = bucket + PictureObject(story.id, CoverShape::Landscape);
    uploading.filenameprefix = "episodes/" + story.id + "/ep";
    uploading.episodeIDPrefix = story.id + "-ep";
    uploading.totalEpisodes = static_cast<int32_t>(story.episodes.size());

    bool done = false, ok = false;
    uploading.AddStory([&](bool success) {
        ok = success;
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // The callback runs on this thread, inside DrainMain, so plain flags are enough and nothing
    // completes unless the queue is drained. A story refused at once has already set `done`, and
    // the loop is skipped.
    while (!done) {
        tasks_.DrainMain();
        if (done) break;
        if (std::chrono::steady_clock::now() > deadline)
            throw DemoCatalogueError("The document store did not write the story " + story.id +
                                     " in time");
        // Waits in short slices so that the two-minute deadline is still checked when no activity
        // comes.
        tasks_.WaitForActivity(std::chrono::milliseconds(50));
    }
    // The uploader has logged why.
    if (!ok) throw DemoCatalogueError("The document store refused the story " + story.id);

    // What the uploader leaves out: the author line of the cover, a view count that makes the
    // tiles look lived in, and the chapter titles on the episode rows.
    auto written = Check(store_.Get("stories/" + story.id), "read the story " + story.id);
    // The update replaces the episode list as a whole, so the stored entries are taken and only
    // their names changed; a list built from titles alone would lose the file, identifier and ad
    // flag. "Episode 1" becomes the first chapter's title.
    ValueList episodes = written.fields.At("episodes").AsList();
    for (size_t i = 0; i < episodes.size() && i < story.episodes.size(); ++i) {
        DocumentMap entry = episodes[i].AsMap();
        entry.Set("name", story.episodes[i].title);
        episodes[i] = Value(std::move(entry));
    }
    Check(
        store_.Update("stories/" + story.id, DocumentMap{{"author", story.author},
                                                         {"views", Value(story.views)},
                                                         {"episodes", Value(std::move(episodes))}}),
        "write the author of the story " + story.id);
}

}  // namespace kavlo
