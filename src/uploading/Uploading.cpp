/*
 * Builds a story document from the public fields and sends it to the store, or replaces the story
 * list of the grid section. AddStory checks the identifier and the episode count first, then makes
 * one entry per episode through GetEpisode and writes everything as a single document. Both
 * operations hand the store client a callback from Outcome, which logs the result before telling
 * the caller.
 */
#include "uploading/Uploading.h"

#include "platform/docstore/CatalogueFields.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/log/Log.h"

namespace kavlo {

using Field = CatalogueFields;

namespace {

Value TextOrNone(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Logs the outcome of a write and tells the caller.
std::function<void(StoreResult<Nothing>)> Outcome(const char* success,
                                                  std::function<void(bool)> finished) {
    // The message is captured as a pointer, not copied, so it must still exist when the write
    // completes; the string literals passed below do.
    return [success, finished = std::move(finished)](StoreResult<Nothing> result) {
        if (result.Ok())
            Log::Info(success);
        else
            Log::Error(result.ExceptionText());
        if (finished) finished(result.Ok());
    };
}

}  // namespace

Uploading::Uploading(DocumentStore& store, TaskSystem& tasks) : client_(store, tasks) {}

// With a total of 3 and the prefix "episodes/x/ep", entry 3 gets the file "episodes/x/ep3.pdf",
// the name "Last Episode 3" and a true ad flag; entries 1 and 2 are named "Episode 1" and "Episode
// 2" with the flag false. A story of one episode has just "Last Episode 1".
DocumentMap Uploading::GetEpisode(int32_t i, int32_t /*t: not consulted*/) const {
    const std::string number = std::to_string(i);
    DocumentMap episode;
    episode.Set(Field::FileName, filenameprefix.value_or("") + number + ".pdf");
    episode.Set(Field::ID, episodeIDPrefix.value_or("") + number);
    episode.Set(Field::Index, Value(int64_t{i}));
    const bool last = i == totalEpisodes;
    episode.Set(Field::Name, (last ? "Last Episode " : "Episode ") + number);
    episode.Set(Field::Ad, last);
    return episode;
}

void Uploading::AddStory(std::function<void(bool)> finished) {
    std::string why = "none";
    // An absent identifier short-circuits the check, so the log then gives "none" as the reason.
    // Refusals call `finished` before AddStory returns, not later as a write's outcome may.
    if (!storyID || !DocumentPath::IsValidSegment(*storyID, &why)) {
        Log::Error("Invalid story identifier \"{0}\": {1}",
                   DocumentPath::Printable(storyID.value_or("")), why);
        if (finished) finished(false);
        return;
    }
    if (totalEpisodes > MaxEpisodes) {
        Log::Error("A story has at most {0} episodes, not {1}", MaxEpisodes, totalEpisodes);
        if (finished) finished(false);
        return;
    }
    // Numbering starts at 1, and a total of zero gives an empty list rather than none.
    ValueList episodes;
    for (int32_t n = 1; n <= totalEpisodes; ++n)
        episodes.emplace_back(GetEpisode(n, totalEpisodes));

    DocumentMap story;
    story.Set(Field::FileName, TextOrNone(file));
    story.Set(Field::Icon, TextOrNone(icon));
    story.Set(Field::LandscapeIcon, TextOrNone(landscapeicon));
    story.Set(Field::PortraitIcon, TextOrNone(portraiticon));
    story.Set(Field::Name, TextOrNone(storyname));
    story.Set(Field::Publish, ispublish);
    story.Set(Field::Status, TextOrNone(status));
    story.Set(Field::UpdateTime, Timestamp::Now());
    // The whole document is replaced, so adding an existing story again sets its views back to 1.
    story.Set(Field::Views, Value(int64_t{1}));
    story.Set(Field::Episodes, std::move(episodes));
    client_.Set(Field::StoryPath(*storyID), story, Outcome("Added", std::move(finished)));
}

void Uploading::AddToGrid(std::function<void(bool)> finished) {
    // No grid writes none, while a grid with no identifiers writes an empty list.
    Value stories;
    if (grid) {
        ValueList list;
        for (const auto& id : *grid) list.emplace_back(id);
        stories = Value(std::move(list));
    }
    client_.Update(Field::SectionPath("grid"), DocumentMap{{Field::Stories, stories}},
                   Outcome("Grid updated", std::move(finished)));
}

}  // namespace kavlo
