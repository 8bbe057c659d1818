/*
 * Turns a story folder into bucket objects and one catalogue document. Publish gathers the
 * problems found by Preflight and ConflictsWith and stops on any of them, then has
 * StoryTypesetting make the PDFs, hashes each file into an Upload, clears half-sent remains, sends
 * what Stat does not find and writes the document last. The order of the upload list, episodes
 * first and then the pictures by shape, is a contract with StoryDocument, which indexes into it.
 * The hash of the folder's fields stored by one publish is what ConflictsWith compares at the
 * next.
 */
#include "uploading/StoryPublisher.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/docstore/CatalogueFields.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/filestore/ContentHash.h"
#include "platform/filestore/ObjectWriter.h"
#include "typesetting/ChapterMarkdown.h"
#include "uploading/FileChecks.h"
#include "uploading/FolderFiles.h"
#include "uploading/PublishProblems.h"
#include "uploading/StoryIdentifier.h"

namespace kavlo {

using Field = CatalogueFields;
namespace fs = std::filesystem;

namespace {

// Indexed by the CoverShape value, so the order must follow that enum. The words also become part
// of object names: changing one gives the same picture a new name and stops PictureHashInName from
// recognising the old one.
constexpr const char* kShapeNames[] = {"portrait", "landscape", "icon"};

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 have where char is signed.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Goes by the extension of the object's name, whatever its case; an extension not listed here is
// sent as plain bytes.
std::string ContentType(const fs::path& object) {
    const std::string ext = Lower(object.extension().string());
    if (ext == ".pdf") return "application/pdf";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

// A file to send. `held` is empty for a typeset PDF; for a source or picture it keeps the opened
// file alive as long as the upload list, because `file` is the path which that object gave.
struct Upload {
    std::string object;  // relative to the bucket
    fs::path file;
    std::shared_ptr<OpenedFile> held;  // a file of the story folder, read through its name
    std::string sha256;
    int64_t size = 0;
};

}  // namespace

StoryPublisher::StoryPublisher(DocumentStore& store, ObjectWriter& files,
                               const Typesetter& typesetter, std::string bucketPath,
                               Options options)
    : store_(store),
      files_(files),
      typesetter_(typesetter),
      bucketPath_(std::move(bucketPath)),
      options_(options) {}

namespace {

constexpr const char* kPublishedFields = "publishedFields";
// The order is part of FieldsHash: reordering or extending this list changes the hash of unchanged
// documents, and stories already published would then look edited.
constexpr const char* kFolderFields[] = {Field::Name, Field::Author, Field::Genre,
                                         Field::Description};

// A missing key and a value that is not text both read as "", the same as an empty field.
std::string TextOf(const DocumentMap& map, const char* key) {
    return map.ContainsKey(key) && map.At(key).IsText() ? map.At(key).AsText() : "";
}

// Any key not named above the last line yields the description, so a key added to kFolderFields
// needs its own branch here.
std::string FolderValue(const StoryFolder& story, const std::string& key) {
    if (key == Field::Name) return story.name;
    if (key == Field::Author) return story.author;
    if (key == Field::Genre) return story.genre;
    return story.description;
}

// The zero byte after each value keeps the borders between fields: name "ab" with author "c"
// hashes differently from name "a" with author "bc".
std::string FieldsHash(const std::function<std::string(const char*)>& value) {
    std::string all;
    for (const char* key : kFolderFields) all += value(key) + '\0';
    return Sha256Hex(all);
}

}  // namespace

std::vector<std::string> StoryPublisher::ConflictsWith(const StoryFolder& story,
                                                       const DocumentMap& live) const {
    std::vector<std::string> conflicts;
    const std::string where = Field::StoryPath(story.id);
    // Edited (by `update`) since a folder last published it: the folder would undo that.
    const std::string recorded = TextOf(live, kPublishedFields);
    // A document with no recorded hash gives nothing to compare with and counts as not updated, so
    // only the name check below can speak for it.
    const bool updatedSince = !recorded.empty() && recorded != FieldsHash([&](const char* key) {
                                                       return TextOf(live, key);
                                                   });
    const std::string liveName = TextOf(live, Field::Name);
    // When the document was edited, a differing name may simply be that edit, so it is left to the
    // field loop below. Otherwise it suggests a wrong id. This check stands before the return for
    // `force`, so --force alone does not silence it.
    if (!options_.replace && !updatedSince && liveName != story.name)
        conflicts.push_back(where + " is live as \"" + Excerpt(liveName, 80) +
                            "\" and this folder names it \"" + Excerpt(story.name, 80) +
                            "\": a copy of another story's folder? Give it an id of its own, "
                            "or publish with --replace to put this story in its place");
    if (options_.force) return conflicts;
    // Only an explicit false counts as unpublished; a missing or non-boolean value raises no
    // conflict.
    if (live.ContainsKey(Field::Publish) && live.At(Field::Publish).IsBoolean() &&
        !live.At(Field::Publish).AsBoolean())
        conflicts.push_back(where +
                            " is unpublished: publishing the folder would show it to readers "
                            "again (publish with --force, or run kavlo-publish publish " +
                            story.id + ")");
    if (updatedSince)
        for (const char* key : kFolderFields) {
            // Only fields that publishing would really alter are reported. If the genre was
            // changed live to "Sea" and story.json now says "Sea" too, nothing would be undone and
            // the field passes.
            const std::string now = TextOf(live, key), folder = FolderValue(story, key);
            if (now != folder)
                conflicts.push_back(where + ": \"" + key + "\" was changed to \"" +
                                    Excerpt(now, 80) +
                                    "\" after this folder was last published; publishing would "
                                    "set it back to \"" +
                                    Excerpt(folder, 80) +
                                    "\" (put the change in story.json, or publish with --force)");
        }
    return conflicts;
}

std::string StoryPublisher::EpisodeObject(const std::string& storyId, int number,
                                          const std::string& sha256) {
    // For story "tide", number 2 and a hash starting 0123456789abcdef, this gives
    // "episodes/tide/ep2-0123456789abcdef.pdf".
    return "episodes/" + storyId + "/ep" + std::to_string(number) + "-" +
           sha256.substr(0, kHashInName) + ".pdf";
}

std::string StoryPublisher::PictureObject(const StoryFolder& story, CoverShape shape,
                                          const std::string& sha256) {
    // The extension is normalised so that spelling does not make new objects: "Cover.JPEG" and
    // "cover.jpg" with the same bytes share one name ending in ".jpg".
    std::string ext = Lower(fs::path(story.Picture(shape)).extension().string());
    if (ext == ".jpeg") ext = ".jpg";
    return "covers/" + story.id + "/" + kShapeNames[static_cast<int>(shape)] + "-" +
           sha256.substr(0, kHashInName) + ext;
}

std::string StoryPublisher::PictureHashInName(const std::string& object, CoverShape shape) {
    const size_t slash = object.rfind('/');
    const std::string name = object.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string start = std::string(kShapeNames[static_cast<int>(shape)]) + "-";
    const size_t dot = name.rfind('.');
    // The last dot must stand right after 16 characters of hash. For the icon, "icon-" is 5 long,
    // so the dot must be at 21; a name without a dot gives npos and fails as well.
    if (!name.starts_with(start) || dot != start.size() + kHashInName) return "";
    const std::string hex = name.substr(start.size(), kHashInName);
    // PictureObject takes its digits from a SHA-256 written in lower case, so upper-case digits
    // mean that the name has another origin.
    if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return "";
    return hex;
}

std::vector<std::string> StoryPublisher::Preflight(const StoryFolder& story,
                                                   const PublishLimits& limits) {
    // Problems are collected rather than thrown one by one, so an author sees them all in one run.
    // The store is not consulted here.
    std::vector<std::string> problems;
    const std::string json = (story.root / "story.json").string();
    const FolderFiles files(story.root);
    for (CoverShape shape : kCoverShapes) {
        const std::string& picture = story.Picture(shape);
        const std::string where =
            json + ": the " + kShapeNames[static_cast<int>(shape)] + " picture " + picture + " ";
        try {
            const std::string problem = FileChecks::PictureProblem(
                files.Read(picture, limits.pictureBytes, "publish.maxPictureBytes"), shape);
            if (!problem.empty()) problems.push_back(where + problem);
        } catch (const FolderFileError& e) {
            // A picture that cannot be read becomes one more line, and the loop goes on to the
            // next shape.
            problems.push_back(where + e.reason());
        }
    }
    FileChecks checks;
    for (size_t i = 0; i < story.episodes.size(); ++i) {
        const StoryFolder::Episode& episode = story.episodes[i];
        const std::string where =
            json + ": episode " + std::to_string(i + 1) + " (" + episode.source + ")";
        // Declared outside the try so that the opened file outlives it and stays held while the
        // checks below use its path or its text.
        std::shared_ptr<OpenedFile> source;
        try {
            source =
                episode.IsPdf()
                    ? files.Open(episode.source, limits.pdfBytes, "publish.maxPdfBytes")
                    : files.Open(episode.source, limits.chapterBytes, "publish.maxChapterBytes");
        } catch (const FolderFileError& e) {
            problems.push_back(where + " " + e.reason());
            // Without an opened file there is nothing more to check, so an unreadable source
            // yields exactly one problem.
            continue;
        }
        if (episode.IsPdf()) {
            const std::string problem = checks.EpisodeProblem(source->Path());
            if (!problem.empty()) problems.push_back(where + " " + problem);
            continue;
        }
        try {
            const ChapterText chapter = ParseChapterMarkdown(source->Read());
            // Either title will do, as in StoryTypesetting::Run, which throws when both are
            // missing; here it is reported before anything is typeset.
            if (chapter.title.empty() && episode.title.empty())
                problems.push_back(where +
                                   " has no heading for its title and story.json gives none");
            if (chapter.blocks.empty()) problems.push_back(where + " has no text");
        } catch (const ChapterMarkdownError& e) {
            problems.push_back(where + ": " + e.what());
        }
    }
    return problems;
}

StoryPublisher::Report StoryPublisher::Publish(
    const StoryFolder& story, const std::function<void(const Progress&)>& progress) {
    std::vector<std::string> problems = Preflight(story, options_.limits);
    const std::string path = Field::StoryPath(story.id);
    auto existing = store_.Get(path);
    // A failed read must not pass for a story that does not exist: it would be treated as new,
    // skipping the conflict checks and starting its views afresh.
    if (!existing.Ok())
        problems.push_back("The document store cannot be read (" + existing.ExceptionText() + ")");
    else if (existing.value.exists)
        for (std::string& conflict : ConflictsWith(story, existing.value.fields))
            problems.push_back(std::move(conflict));
    // Past this point the store was read successfully, so `existing.value` can be relied on for
    // the rest of the run.
    if (!problems.empty()) throw PublishProblems(std::move(problems));

    Report report;
    StoryTypesetting typesetting(story, typesetter_, options_.limits);
    // Runs only after the checks, so a rejected folder does not get its build/ files changed by
    // publishing.
    const std::vector<PreparedEpisode> episodes = typesetting.Run();
    report.typeset = typesetting.typesetCount();

    // Every file under a name of its content: a new release never touches the objects that
    // readers of the live one fetch.
    std::vector<Upload> uploads;
    // Appends a file with its hash and size, leaving the object name to the caller, since that
    // name needs the hash. The returned reference holds only until the next call, because growing
    // the vector may move its elements.
    auto add = [&](fs::path file, std::shared_ptr<OpenedFile> held) -> Upload& {
        Upload& upload = uploads.emplace_back(Upload{"", std::move(file), std::move(held), "", 0});
        std::string why;
        const auto hash = Sha256OfFile(upload.file, &why);
        if (!hash) throw std::runtime_error(why);
        upload.sha256 = *hash;
        upload.size = static_cast<int64_t>(fs::file_size(upload.file));
        return upload;
    };
    // `check` trusts a file whose bytes match what the document records: each one is checked
    // here, as check would open it, before it is named there.
    FileChecks checks;
    for (const PreparedEpisode& episode : episodes) {
        // An episode without `source` was typeset just now and has not been examined yet; a PDF
        // source had this check in Preflight.
        if (!episode.source)
            if (const std::string problem = checks.EpisodeProblem(episode.pdf); !problem.empty())
                throw std::runtime_error("The typeset episode " + episode.pdf.string() + " " +
                                         problem);
        Upload& upload = add(episode.pdf, episode.source);
        upload.object = EpisodeObject(story.id, episode.number, upload.sha256);
    }
    const FolderFiles files(story.root);
    for (CoverShape shape : kCoverShapes) {
        auto picture = files.Open(story.Picture(shape));
        // The path is copied out first: inside a single call, the move could empty `picture`
        // before Path() was reached. This local name hides the document's `path` within the loop.
        const fs::path path = picture->Path();
        Upload& upload = add(path, std::move(picture));
        upload.object = PictureObject(story, shape, upload.sha256);
    }

    // What a killed run left half-sent is removed (the story's lock keeps other runs out).
    for (const char* folder : {"episodes/", "covers/"}) {
        int removed = 0;
        const ObjectResult cleaned =
            files_.RemoveUnfinished(bucketPath_ + "/" + folder + story.id + "/", removed);
        if (!cleaned.Ok()) throw std::runtime_error(cleaned.message);
        // Summed over both folders, as `removed` starts from zero for each.
        report.unfinishedRemoved += removed;
    }

    // What is already there, by size and hash, is not sent again.
    std::vector<const Upload*> toSend;
    Progress state;
    for (Upload& upload : uploads) {
        ObjectInfo info;
        const ObjectResult stat = files_.Stat(bucketPath_ + "/" + upload.object, info);
        if (!stat.Ok()) throw std::runtime_error(stat.message);
        // The name holds only part of the hash, so the full hash and the size decide. An object
        // that differs in either is sent again under the same name.
        if (info.exists && info.size == upload.size && info.sha256 == upload.sha256) {
            ++report.filesKept;
            continue;
        }
        // Pointers into `uploads` are sound here because the vector no longer grows.
        toSend.push_back(&upload);
        state.bytes += upload.size;
    }
    state.files = static_cast<int>(toSend.size());
    // Gives the caller the totals before the first byte goes out; with nothing to send, progress
    // is not called at all.
    if (progress && state.files) progress(state);
    for (const Upload* upload : toSend) {
        // The callback's count is per file, so the bytes of earlier files are added. After a file
        // of 100 bytes, a report of 20 for the next one shows 120.
        const int64_t before = state.bytesDone;
        const ObjectResult put =
            files_.Put(bucketPath_ + "/" + upload->object, upload->file, upload->sha256,
                       ContentType(upload->object), [&](int64_t sent) {
                           state.bytesDone = before + sent;
                           if (progress) progress(state);
                       });
        if (!put.Ok()) throw std::runtime_error(put.message);
        // Sets the exact total once the file is in place, whatever the last callback reported, so
        // that the next file starts from the right base.
        state.bytesDone = before + upload->size;
        ++state.filesDone;
        if (progress) progress(state);
        ++report.filesSent;
        report.bytesSent += upload->size;
    }

    // Points into `existing`, which lives until the end of the function; null means that the story
    // is new.
    const DocumentMap* before = existing.value.exists ? &existing.value.fields : nullptr;
    report.created = before == nullptr;
    std::vector<FileFacts> facts;
    // Copies in upload order, which StoryDocument depends on to match episodes and pictures with
    // their files.
    for (const Upload& upload : uploads)
        facts.push_back({upload.object, upload.sha256, upload.size});
    const DocumentMap document = StoryDocument(story, episodes, facts, before);
    // This comes after the uploads, so an object missing from the bucket is restored even when the
    // document needs no change.
    if (before && before->SameContent(document)) return report;
    // Without the lock another machine may be publishing this story now.
    if (options_.sharedLock)
        if (const std::string lost = options_.sharedLock->Lost(); !lost.empty())
            throw std::runtime_error(lost + "; stories/" + story.id +
                                     " was not written, as another machine may be publishing "
                                     "it: publish again");
    // This one write moves readers to the new files. If it fails, the objects already sent remain,
    // and a later run with the same content finds them by Stat.
    const auto written = store_.Set(path, document);
    if (!written.Ok())
        throw std::runtime_error("The document store did not take " + path + ": " +
                                 written.ExceptionText());
    report.documentWritten = true;
    return report;
}

DocumentMap StoryPublisher::StoryDocument(const StoryFolder& story,
                                          const std::vector<PreparedEpisode>& episodes,
                                          const std::vector<FileFacts>& files,
                                          const DocumentMap* existing) const {
    const std::string bucket = bucketPath_ + "/";
    ValueList entries;
    for (const PreparedEpisode& episode : episodes) {
        // Numbers start at 1 and the list at 0, so episode 3 takes files[2]; the same shift finds
        // its `ad` in the story folder below.
        const FileFacts& file = files[episode.number - 1];
        DocumentMap entry;
        entry.Set(Field::FileName, file.object);
        entry.Set(Field::ID, story.id + "-ep" + std::to_string(episode.number));
        entry.Set(Field::Index, Value(int64_t{episode.number}));
        entry.Set(Field::Name, episode.title);
        entry.Set(Field::Ad, story.episodes[episode.number - 1].ad);
        entry.Set(Field::Size, Value(file.size));
        entry.Set(Field::Sha256, file.sha256);
        entries.emplace_back(std::move(entry));
    }
    DocumentMap document;
    document.Set(Field::FileName, "episodes/" + story.id);
    // With 5 episodes, files[5] is the portrait, files[6] the landscape and files[7] the icon.
    const size_t pictures = episodes.size();  // the pictures follow the episodes, in shape order
    document.Set(Field::Icon, bucket + files[pictures + 2].object);
    document.Set(Field::LandscapeIcon, bucket + files[pictures + 1].object);
    document.Set(Field::PortraitIcon, bucket + files[pictures].object);
    document.Set(Field::Name, story.name);
    document.Set(Field::Author, story.author);
    // Empty optional fields are left out. TextOf reads a missing key as "", so the stored hash
    // still matches the document.
    if (!story.description.empty()) document.Set(Field::Description, story.description);
    if (!story.genre.empty()) document.Set(Field::Genre, story.genre);
    document.Set(Field::Publish, true);
    document.Set(Field::Status, Field::Publish);
    // The starting value for a new story; an existing count replaces it below.
    document.Set(Field::Views, Value(int64_t{1}));
    document.Set(Field::Episodes, Value(std::move(entries)));
    document.Set(Field::UpdateTime, Timestamp::Now());
    // Hashes the folder's own values under the keys that ConflictsWith later reads from the live
    // document, so any later difference shows as an edit.
    document.Set(kPublishedFields,
                 FieldsHash([&](const char* key) { return FolderValue(story, key); }));
    if (existing) {
        if (existing->ContainsKey(Field::Views)) document.Set(Field::Views, existing->At("views"));
        // A missing or malformed list counts as no episodes, so publishing any episode then counts
        // as a gain.
        const size_t had =
            existing->ContainsKey(Field::Episodes) && existing->At("episodes").IsList()
                ? existing->At("episodes").AsList().size()
                : 0;
        // With 5 episodes live, publishing 5 or 4 keeps the old time, while 6 leaves the new one
        // set above.
        if (episodes.size() <= had && existing->ContainsKey(Field::UpdateTime))
            document.Set(Field::UpdateTime, existing->At("updateTime"));
    }
    return document;
}

}  // namespace kavlo
