/*
 * Checks the catalogue's sections and stories and the files they name, collecting problems instead
 * of stopping at the first. Run checks the documents on the calling thread and turns their
 * pictures and episodes into FileJobs; CheckByRecord settles what it can from the store's
 * metadata, and CheckByFetching opens the remaining files. Workers report into a map keyed by job
 * index, under a mutex, so the order of the results does not depend on which job ends first. While
 * it waits, the calling thread also runs main-thread completions.
 */
#include "uploading/CatalogueCheck.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/docstore/CatalogueFields.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/filestore/ContentHash.h"
#include "platform/filestore/FileStore.h"
#include "platform/filestore/FileStoreUrls.h"
#include "platform/filestore/HttpTransfer.h"
#include "platform/filestore/ObjectWriter.h"
#include "platform/tasks/TaskSystem.h"
#include "uploading/FileChecks.h"
#include "uploading/StoryPublisher.h"

namespace kavlo {

using Field = CatalogueFields;
namespace fs = std::filesystem;

namespace {

using Problem = CatalogueCheck::Problem;

// A failed listing throws instead of becoming a Problem: with a list missing, sound entries would
// be reported as dangling.
std::vector<DocumentSnapshot> ListAll(DocumentStore& store, const std::string& collection) {
    auto result = store.List(collection);
    if (!result.Ok())
        throw std::runtime_error("The document store cannot list " + collection + ": " +
                                 result.ExceptionText());
    return std::move(result.value);
}

// False for a value of another type too, so after a true result the callers read At(key).AsText()
// without further tests.
bool IsNonEmptyText(const DocumentMap& map, const char* key) {
    return map.ContainsKey(key) && map.At(key).IsText() && !map.At(key).AsText().empty();
}

// One file to fetch and check.
struct FileJob {
    std::string where;
    // For an episode this holds the bare file name until Run puts the bucket path before it.
    std::string url;  // gs://
    bool episode = true;
    CoverShape shape = CoverShape::Portrait;
    // -1 when the entry has no whole-number size; RecordedProblem then accepts any size.
    int64_t size = -1;  // what the entry records, when it does
    std::string sha256;
    // Filled for pictures only; episodes carry their hash in sha256.
    std::string hashInName;  // the start of the SHA-256 that the object's name carries

    // A size alone does not count: without a hash to compare, the file has to be fetched and
    // opened.
    bool HasRecord() const { return !sha256.empty() || !hashInName.empty(); }
};

// "" when `size` and `hash` are what the job's entry records (or it records nothing).
std::string RecordedProblem(const FileJob& job, int64_t size, const std::string& hash) {
    const bool sizeOk = job.size < 0 || size == job.size;
    // Parts that are not recorded pass: an empty hashInName compares zero characters, which is
    // equal. A hashInName of "ab12" accepts any hash that starts with "ab12".
    const bool hashOk = (job.sha256.empty() || hash == job.sha256) &&
                        hash.compare(0, job.hashInName.size(), job.hashInName) == 0;
    if (sizeOk && hashOk) return "";
    // The wording depends on where the record came from: the story's entry, or just the picture's
    // name.
    if (!job.sha256.empty() || job.size >= 0)
        return "is not the file its entry records (" + std::to_string(size) + " bytes, SHA-256 " +
               hash.substr(0, 16) + "... where the entry has " + std::to_string(job.size) +
               " bytes, " + job.sha256.substr(0, 16) + "...)";
    return "is not the file its name records (SHA-256 " + hash.substr(0, 16) +
           "... where the name has " + job.hashInName + ")";
}

std::string RecordedProblem(const FileJob& job, const fs::path& local) {
    // Spares reading and hashing the whole file when there is nothing to compare with.
    if (!job.HasRecord() && job.size < 0) return "";
    std::error_code error;
    const auto size = static_cast<int64_t>(fs::file_size(local, error));
    std::string why;
    const auto hash = Sha256OfFile(local, &why);
    // The size is used only past this test, since file_size returns a meaningless value when it
    // sets `error`.
    if (error || !hash) return "cannot be read back: " + (error ? error.message() : why);
    return RecordedProblem(job, size, *hash);
}

// Run requires a picture under each of these keys, and the shape beside the key is the one its
// picture is checked against.
constexpr std::pair<const char*, CoverShape> kPictureKeys[] = {
    {Field::PortraitIcon, CoverShape::Portrait},
    {Field::LandscapeIcon, CoverShape::Landscape},
    {Field::Icon, CoverShape::Icon}};

void CheckSections(const std::vector<DocumentSnapshot>& sections,
                   const std::set<std::string>& stories, std::vector<Problem>& problems) {
    // Only the kinds of numeric indexes go in, so a missing or wrongly typed index is reported
    // once, for its own section. Sections with the indexes 1 and 2.5 give two kinds, and one
    // problem for the home screen as a whole.
    std::set<Value::Kind> indexKinds;
    for (const DocumentSnapshot& section : sections) {
        const std::string where = Field::SectionPath(section.id);
        const DocumentMap& f = section.fields;
        if (!f.ContainsKey(Field::Index))
            problems.push_back(
                {where, "has no \"index\" (every reader's home screen needs one in each section)"});
        else if (!f.At(Field::Index).IsInteger() && !f.At(Field::Index).IsDouble())
            problems.push_back({where, "\"index\" is not a number"});
        else
            indexKinds.insert(f.At(Field::Index).kind());
        // The slider section is the one that may go without a title.
        if (section.id != Field::Slider && !IsNonEmptyText(f, Field::Name))
            problems.push_back({where, "has no \"name\" (the section's title)"});
        // The layout is optional: a section without one passes, and a value of another type or
        // another word does not.
        if (f.ContainsKey(Field::Layout) &&
            (!f.At(Field::Layout).IsText() || (f.At(Field::Layout).AsText() != Field::Grid &&
                                               f.At(Field::Layout).AsText() != Field::Linear)))
            problems.push_back({where, "\"layout\" is neither \"linear\" nor \"grid\""});
        if (!f.ContainsKey(Field::Stories) || !f.At(Field::Stories).IsList()) {
            problems.push_back({where, "has no \"stories\" list"});
            continue;
        }
        for (const Value& id : f.At(Field::Stories).AsList()) {
            if (!id.IsText())
                problems.push_back({where, "lists a story identifier that is not a text"});
            else if (!stories.count(id.AsText()))
                problems.push_back(
                    {where, "lists the story " + id.AsText() + ", which does not exist"});
        }
    }
    if (indexKinds.size() > 1)
        problems.push_back(
            {"home",
             "the sections' \"index\" values are of two kinds (whole and floating numbers)"});
}

using FileProblems = std::map<size_t, Problem>;  // by job, whatever order the jobs end in

// Runs main-thread completions until every job of a batch has counted itself done.
void WaitFor(TaskSystem& tasks, const std::atomic<int>& left) {
    // Blocking on the count alone would not do: a completion run here may start the work that
    // brings it down, as a finished download does in CheckByFetching.
    while (left > 0) {
        tasks.DrainMain();
        // The drain may have finished the last job, and then there is nothing left to wait for.
        if (left == 0) break;
        // The limit of 20 ms makes the loop look at the count again even when no activity wakes
        // it.
        tasks.WaitForActivity(std::chrono::milliseconds(20));
    }
}

// The message is ignored for a missing object, so callers may pass an empty one with
// ObjectNotFound.
std::string MissingOrUnfetched(FileStoreError error, const std::string& message) {
    return error == FileStoreError::ObjectNotFound ? "is missing from the file store"
                                                   : "cannot be fetched: " + message;
}

// The files the store can vouch for, checked against their record on the workers; returns the
// jobs left to fetch and open, in order.
std::vector<size_t> CheckByRecord(const CatalogueCheck::Options& options, TaskSystem& tasks,
                                  const std::vector<FileJob>& jobs, FileProblems& problems) {
    std::vector<size_t> toFetch, toStat;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // The metadata is enough only with an object client, without `deep`, for a gs URL and with
        // a hash on record. An episode with a sha256 goes to toStat; one with just a size goes to
        // toFetch.
        const bool byRecord = options.objects && !options.deep && jobs[i].HasRecord() &&
                              UrlScheme(jobs[i].url) == "gs";
        (byRecord ? toStat : toFetch).push_back(i);
    }
    std::mutex mutex;
    // Set to the full number before any job starts, so that early finishers cannot bring it to
    // zero while others are still being queued.
    std::atomic<int> left{static_cast<int>(toStat.size())};
    for (const size_t i : toStat)
        tasks.RunInBackground([&, i] {
            const FileJob& job = jobs[i];
            ObjectInfo info;
            const ObjectResult stat = options.objects->Stat(job.url, info);
            std::string problem;
            if (!stat.Ok())
                problem = MissingOrUnfetched(stat.error, stat.message);
            else if (!info.exists)
                problem = MissingOrUnfetched(FileStoreError::ObjectNotFound, "");
            else if (!info.sha256.empty())
                problem = RecordedProblem(job, info.size, info.sha256);
            // Taken only after Stat has returned, so that the requests of several workers can run
            // side by side.
            std::lock_guard<std::mutex> lock(mutex);
            if (!problem.empty())
                problems[i] = {job.where, problem};
            else if (stat.Ok() && info.exists && info.sha256.empty())
                toFetch.push_back(i);  // an object another tool wrote: its bytes are needed
            --left;
        });
    WaitFor(tasks, left);
    // Workers append in whatever order they finish; sorting the indexes restores the order of the
    // jobs.
    std::sort(toFetch.begin(), toFetch.end());
    return toFetch;
}

// Fetches the given jobs' files as the app fetches them (or finds them where they lie) and
// opens them on the workers.
void CheckByFetching(FileStore& files, TaskSystem& tasks, const fs::path& scratch,
                     const CatalogueCheck::InPlace& inPlace, const std::vector<FileJob>& jobs,
                     const std::vector<size_t>& which, FileProblems& fileProblems) {
    std::mutex mutex;
    std::atomic<int> left{static_cast<int>(which.size())};
    for (const size_t i : which) {
        const FileJob& job = jobs[i];
        // `inPlace` may be unset, and may find no file for a URL; in both cases the file is
        // fetched into the scratch folder.
        const std::optional<fs::path> lying = inPlace ? inPlace(job.url) : std::nullopt;
        // Named by job index, so two jobs with the same URL do not write to the same file.
        const fs::path local = lying ? *lying : scratch / ("f" + std::to_string(i));
        // Checked on a worker once the file is here.
        auto checkFile = [&, i, local, copied = !lying] {
            // One FileChecks per worker thread, made on first use and kept for later jobs, so no
            // instance is shared between threads.
            thread_local std::unique_ptr<FileChecks> checks;
            if (!checks) checks = std::make_unique<FileChecks>();
            const FileJob& job = jobs[i];
            // Compared with the record first: a file that is not the recorded one is not opened,
            // and the job reports one problem.
            std::string problem = RecordedProblem(job, local);
            if (problem.empty())
                problem = job.episode ? checks->EpisodeProblem(local)
                                      : FileChecks::PictureProblem(local, job.shape);
            std::error_code ignored;
            // Deleted as soon as it is checked, so the scratch folder does not fill up with the
            // whole catalogue. A failure to delete is not a problem of the catalogue and is
            // ignored.
            if (copied) fs::remove(local, ignored);
            std::lock_guard<std::mutex> lock(mutex);
            if (!problem.empty()) fileProblems[i] = {job.where, problem};
            --left;
        };
        // The other way for a job to end. A job must go through exactly one of checkFile and
        // missing, since both lower the count: with neither, WaitFor would not return.
        auto missing = [&, i](FileStoreError error, const std::string& message) {
            std::lock_guard<std::mutex> lock(mutex);
            fileProblems[i] = {jobs[i].where, MissingOrUnfetched(error, message)};
            --left;
        };
        if (lying) {
            if (fs::is_regular_file(*lying)) {
                tasks.RunInBackground(checkFile);
            } else {
                // Called directly on this thread, while workers of earlier jobs may be writing to
                // the same map; hence the lock inside.
                missing(FileStoreError::ObjectNotFound, "");
            }
            continue;
        }
        const std::string scheme = UrlScheme(job.url);
        if (scheme == "http" || scheme == "https") {
            // A picture on a web host: fetched as the picture downloader fetches it.
            tasks.RunInBackground([&, local, checkFile, missing, url = job.url] {
                // Download returns only with its result, so it runs on a worker, and checkFile can
                // then be called directly instead of being queued again.
                const HttpTransfer::Result got = HttpTransfer::Download(
                    url, local, HttpTransfer::Options{}, nullptr, CancellationToken());
                if (got.Ok())
                    checkFile();
                else
                    missing(got.error, got.message);
            });
            continue;
        }
        files.DownloadToFile(job.url, local.string(), nullptr,
                             [&, checkFile, missing](const DownloadResult& download) {
                                 // Hashing and opening the file are handed to a worker instead of
                                 // being done inside the download's callback.
                                 if (download.Completed())
                                     tasks.RunInBackground(checkFile);
                                 else
                                     missing(download.error, download.message);
                             });
    }
    WaitFor(tasks, left);
}

}  // namespace

CatalogueCheck::CatalogueCheck(DocumentStore& store, FileStore& files, TaskSystem& tasks,
                               std::string bucketPath, fs::path scratch, Options options)
    : store_(store),
      files_(files),
      tasks_(tasks),
      bucketPath_(std::move(bucketPath)),
      scratch_(std::move(scratch)),
      options_(std::move(options)) {}

CatalogueCheck::Result CatalogueCheck::Run() {
    Result result;
    std::vector<Problem>& problems = result.problems;
    const std::vector<DocumentSnapshot> sections = ListAll(store_, Field::Home);
    const std::vector<DocumentSnapshot> stories = ListAll(store_, Field::Stories);
    result.sections = static_cast<int>(sections.size());
    result.stories = static_cast<int>(stories.size());

    // Collected before the sections are checked, since a section refers to stories by identifier.
    std::set<std::string> storyIds;
    for (const DocumentSnapshot& story : stories) storyIds.insert(story.id);
    CheckSections(sections, storyIds, problems);

    std::vector<FileJob> jobs;
    for (const DocumentSnapshot& story : stories) {
        const std::string where = Field::StoryPath(story.id);
        const DocumentMap& f = story.fields;
        std::string why;
        // A bad identifier is reported, but the story's other fields and files are still checked.
        if (!DocumentPath::IsValidSegment(story.id, &why))
            problems.push_back({where, "the identifier cannot name a document: " + why});
        if (!IsNonEmptyText(f, Field::Name)) problems.push_back({where, "has no \"name\""});
        // Only a story whose "publish" is true needs the timestamp; a draft may lack it.
        if (f.ContainsKey(Field::Publish) && f.At(Field::Publish).IsBoolean() &&
            f.At(Field::Publish).AsBoolean() &&
            (!f.ContainsKey(Field::UpdateTime) || !f.At(Field::UpdateTime).IsTimestamp()))
            problems.push_back({where, "is published without an \"updateTime\" timestamp"});
        for (const auto& [key, shape] : kPictureKeys) {
            if (!IsNonEmptyText(f, key)) {
                problems.push_back({where, std::string("has no \"") + key + "\" picture"});
                continue;
            }
            // The size stays at -1 and sha256 empty: a picture's field is just a URL, so the only
            // record is the part of the hash in its name.
            jobs.push_back({where + ": \"" + key + "\" (" + f.At(key).AsText() + ")",
                            f.At(key).AsText(), false, shape});
            jobs.back().hashInName = StoryPublisher::PictureHashInName(f.At(key).AsText(), shape);
        }
        // An empty list counts as no episodes, the same as a missing one.
        if (!f.ContainsKey(Field::Episodes) || !f.At(Field::Episodes).IsList() ||
            f.At(Field::Episodes).AsList().empty()) {
            problems.push_back({where, "has no episodes"});
            continue;
        }
        // Made anew for each story: an id or index may occur again in another story, but not
        // within one.
        std::set<std::string> episodeIds;
        std::set<int64_t> indexes;
        int number = 0;
        for (const Value& entry : f.At(Field::Episodes).AsList()) {
            // Counted from 1 and raised for malformed entries too, so the number is the entry's
            // position in the list.
            const std::string at = where + ": episode " + std::to_string(++number);
            ++result.episodes;
            if (!entry.IsMap()) {
                problems.push_back({at, "is not a map"});
                continue;
            }
            const DocumentMap& e = entry.AsMap();
            if (!IsNonEmptyText(e, Field::ID))
                problems.push_back({at, "has no \"id\""});
            else if (!episodeIds.insert(e.At(Field::ID).AsText()).second)
                problems.push_back({at, "repeats the episode id " + e.At(Field::ID).AsText()});
            // With the indexes 1, 2, 2 the third entry is reported. Gaps and descending order are
            // accepted.
            if (!e.ContainsKey(Field::Index) || !e.At(Field::Index).IsInteger())
                problems.push_back({at, "has no whole-number \"index\""});
            else if (!indexes.insert(e.At(Field::Index).AsInteger()).second)
                problems.push_back(
                    {at, "repeats the index " + std::to_string(e.At(Field::Index).AsInteger())});
            if (!IsNonEmptyText(e, Field::Name)) problems.push_back({at, "has no \"name\""});
            // Without a file name there is nothing to fetch, so no job is made.
            if (!IsNonEmptyText(e, Field::FileName)) {
                problems.push_back({at, "has no \"file\""});
                continue;
            }
            // The shape is a filler here: it is read only for pictures.
            jobs.push_back(
                {at + " (" + e.At(Field::FileName).AsText() + ")", "", true, CoverShape::Portrait});
            // A size or hash of the wrong type is treated as not recorded, not reported.
            if (e.ContainsKey(Field::Size) && e.At(Field::Size).IsInteger())
                jobs.back().size = e.At(Field::Size).AsInteger();
            if (e.ContainsKey(Field::Sha256) && e.At(Field::Sha256).IsText())
                jobs.back().sha256 = e.At(Field::Sha256).AsText();
            jobs.back().url =
                e.At(Field::FileName).AsText();  // relative to the bucket: completed below
        }
    }

    // Done once the list is complete; from here on `jobs` must not grow, because workers hold
    // references into it.
    for (FileJob& job : jobs) {
        if (job.episode)
            job.url = bucketPath_ + "/" + job.url;
        else
            ++result.pictures;
    }
    FileProblems fileProblems;
    const std::vector<size_t> toFetch = CheckByRecord(options_, tasks_, jobs, fileProblems);
    CheckByFetching(files_, tasks_, scratch_, options_.inPlace, jobs, toFetch, fileProblems);
    // The map iterates by job index, so file problems follow the document problems in catalogue
    // order, at most one for each job.
    for (auto& [index, problem] : fileProblems) problems.push_back(std::move(problem));
    return result;
}

}  // namespace kavlo
