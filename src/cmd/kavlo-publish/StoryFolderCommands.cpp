// kavlo-publish new, typeset and publish: story folders from chapter texts to readers.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "PublishCommand.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/filestore/ObjectWriter.h"
#include "platform/services/Configuration.h"
#include "uploading/CatalogueEditor.h"
#include "uploading/PublishLock.h"
#include "uploading/PublishProblems.h"
#include "uploading/StoryFolder.h"
#include "uploading/StoryFolderStarter.h"
#include "uploading/StoryPublisher.h"
#include "uploading/StoryTypesetting.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Turns story folders into published stories: one command writes a starting folder, one typesets
// it, one publishes it, and two paths flip the "publish" flag of a story already in the catalogue.
// Publishing takes its locks from the narrowest to the widest (folder, story on this machine,
// story across machines), checks that the store takes writes, and only then typesets, uploads and
// writes. Expected failures are caught in each Run and become status 1, bad identifiers give 2,
// and other exceptions pass on to main.
std::string Megabytes(int64_t bytes) {
    char text[32];
    // Decimal megabytes, not 1024-based: 2560000 bytes print as "2.6 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Each limit's built-in value is handed over as the fallback for its own key, so the defaults stay
// in PublishLimits alone. The accepted range runs from 1 byte to 2^40 (1099511627776).
PublishLimits Limits(PublishContext& context) {
    const Configuration& config = context.Config();
    PublishLimits limits;
    constexpr int64_t most = int64_t{1} << 40;
    limits.chapterBytes =
        config.GetWholeNumber("publish.maxChapterBytes", limits.chapterBytes, 1, most);
    limits.pdfBytes = config.GetWholeNumber("publish.maxPdfBytes", limits.pdfBytes, 1, most);
    limits.pictureBytes =
        config.GetWholeNumber("publish.maxPictureBytes", limits.pictureBytes, 1, most);
    return limits;
}

// Another run on the same folder or story is waited for, and said so.
std::function<void()> Waiting(PublishContext& context, const std::string& what) {
    // `what` is captured by value because callers pass a temporary string; `context` is captured
    // by reference and must outlive the callback.
    return [&context, what] {
        context.err << "Waiting for another kavlo-publish working on " << what << "...\n"
                    << std::flush;
    };
}

// Returns the exit status, so a handler can end with it. One entry reads "1 problem, nothing
// written:", three read "3 problems, nothing written:", and each entry follows on its own indented
// line.
int ReportProblems(PublishContext& context, const PublishProblems& problems) {
    context.err << problems.problems().size() << " problem"
                << (problems.problems().size() == 1 ? "" : "s") << ", nothing written:\n";
    for (const auto& line : problems.problems()) context.err << "  " << line << "\n";
    return 1;
}

// Makes the folder without opening the document store or the file store; the identifier is judged
// by its form alone, not looked up in the catalogue.
class NewCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("folder", folder_, "The folder to make (new or empty)")->required();
        c.add_option("--id", id_, "Story identifier (default: the folder's name)");
        c.add_option("--name", name_, "Story title (default: the folder's name)");
        c.add_option("--author", author_, "Author line of the cover");
    }
    int Run(PublishContext& context) override {
        // Normalised first so that dot segments do not end up in the name: "books/../moon" gives
        // "moon". It stands in for both the identifier and the title when those options are
        // absent.
        const std::string base = fs::path(folder_).lexically_normal().filename().string();
        const std::string id = id_.empty() ? base : id_;
        // Must stay ahead of WriteStartingFolder, so that a refused identifier leaves nothing on
        // disk.
        if (!context.ValidIdentifier(id, "story id")) return 2;
        try {
            WriteStartingFolder(folder_, id, name_.empty() ? base : name_, author_,
                                context.Typesetting());
        } catch (const StoryFolderError& e) {
            context.ReportFailure(e.what());
            return 1;
        }
        context.out << "Story folder written to " << folder_
                    << ": edit story.json and 01.md, then kavlo-publish publish " << folder_
                    << "\n";
        return 0;
    }

  private:
    std::string folder_, id_, name_, author_;
};

// Does the local half of publishing: it locks the folder but takes no story lock and opens no
// store, so it works without a reachable catalogue.
class TypesetCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("folder", folder_, "A story folder (with story.json)")->required();
    }
    int Run(PublishContext& context) override {
        try {
            // Held until the try block ends, so the folder is read and its build output written
            // under one lock. Reading before locking could pick up a state that another run is
            // about to change.
            const PublishLock folderLock =
                PublishLock::OnFolder(folder_, Waiting(context, "the folder " + folder_));
            const StoryFolder story = StoryFolder::Read(folder_);
            StoryTypesetting typesetting(story, context.Typesetting(), Limits(context));
            typesetting.Run();
            context.out << "Typeset " << typesetting.typesetCount() << " episode"
                        << (typesetting.typesetCount() == 1 ? "" : "s") << " into "
                        << typesetting.BuildFolder().string() << ", " << typesetting.upToDateCount()
                        << " up to date\n";
            return 0;
        } catch (const StoryFolderError& e) {
            context.ReportFailure(e.what());
            return 1;
        } catch (const std::runtime_error& e) {
            context.ReportFailure(e.what());
            return 1;
        }
    }

  private:
    std::string folder_;
};

// A progress line on a terminal, rewritten in place; nothing when standard error is not one.
class ProgressLine {
  public:
    // The terminal test looks at descriptor 2 whatever stream is passed in, so `err` is expected
    // to be standard error.
    explicit ProgressLine(std::ostream& err) : err_(err), shown_(isatty(STDERR_FILENO)) {}
    void Show(const StoryPublisher::Progress& p) {
        if (!shown_) return;
        // The carriage return goes back to the start of the line, and the three trailing spaces
        // wipe the tail of a slightly longer earlier text. The flush is needed because no newline
        // is sent.
        err_ << "\rSending " << p.filesDone << " of " << p.files << " files, "
             << Megabytes(p.bytesDone) << " of " << Megabytes(p.bytes) << "   " << std::flush;
        used_ = true;
    }
    // Ends the rewritten line so that the next message starts on a fresh one. Without the `used_`
    // test, a run that showed no progress would print a stray blank line.
    ~ProgressLine() {
        if (used_) err_ << "\n";
    }

  private:
    std::ostream& err_;
    bool shown_;
    bool used_ = false;
};

// Serves two kinds of target: a story folder goes through locking, checks and the publisher, while
// a bare identifier only has its flag set by Flip().
class PublishTargetCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("target", target_,
                     "A story folder (a path holding story.json): typeset what is out of date, "
                     "upload the episodes and pictures the file store lacks, then write the "
                     "story; or a story id: set its \"publish\" to true")
            ->required();
        // The flags are written straight into `options_`; Run() adds the limits and the shared
        // lock to the same object before the publisher gets it.
        c.add_flag("--replace", options_.replace,
                   "Put this folder's story in the place of a live story of the same id and "
                   "another name");
        c.add_flag("--force", options_.force,
                   "Publish even when that shows an unpublished story again or undoes an "
                   "update made after the folder was last published");
    }
    int Run(PublishContext& context) override {
        // A folder (then it must hold story.json) or a story id.
        std::error_code notAFolder;
        // A slash decides for a folder even when nothing is there, so "./moon" is never taken for
        // an id. Plain "moon" is a folder only if such a directory exists in the current folder.
        // The error_code overload makes a missing entry answer false instead of throwing.
        const bool folder =
            target_.find('/') != std::string::npos || fs::is_directory(target_, notAFolder);
        if (!folder) {
            if (!context.ValidIdentifier(target_, "story id")) return 2;
            return Flip(context, target_, true);
        }
        try {
            // Comes first because the story's identifier, which the next two locks are named
            // after, is known only once the folder has been read.
            const PublishLock folderLock =
                PublishLock::OnFolder(target_, Waiting(context, "the folder " + target_));
            const StoryFolder story = StoryFolder::Read(target_);
            // Two different folders can carry the same story id, and the folder lock would not
            // keep those runs apart. This lock lives under the data folder, so it covers only runs
            // using that data folder.
            const PublishLock storyLock =
                PublishLock::OnStory(std::filesystem::path(context.dataDir) / "locks", story.id,
                                     Waiting(context, "the story " + story.id));
            // Publishing machines that share the store (PostgreSQL) wait for each other too.
            std::unique_ptr<DocumentStore::SharedLock> sharedLock;
            const auto locked = context.Store().HoldSharedLock(
                "kavlo-publish stories/" + story.id,
                Waiting(context, "the story " + story.id + " (another machine)"), sharedLock);
            if (!locked.Ok()) {
                context.ReportFailure(locked.ExceptionText());
                return 1;
            }
            // Found before anything is typeset or sent.
            const std::string readOnly = context.StoreWriteProblem();
            // Thrown rather than printed here, so it is reported like any other failed check: "1
            // problem, nothing written:" and the reason.
            if (!readOnly.empty()) throw PublishProblems({readOnly});
            options_.limits = Limits(context);
            // A borrowed pointer: `sharedLock` is declared before the publisher, so it is
            // destroyed after it and stays held for the whole Publish() call.
            options_.sharedLock = sharedLock.get();
            StoryPublisher publisher(context.Store(), context.Files(), context.Typesetting(),
                                     context.BucketPath(), options_);
            StoryPublisher::Report report;
            {
                // The inner block destroys the progress line before the report is printed. When
                // Publish() throws, unwinding does the same before a handler writes its message.
                ProgressLine line(context.err);
                report = publisher.Publish(story, [&](const auto& p) { line.Show(p); });
            }
            // The first word speaks of the story document alone: "Unchanged" can still be followed
            // by a count of files sent.
            context.out << (report.documentWritten ? (report.created ? "Published" : "Updated")
                                                   : "Unchanged")
                        << " stories/" << story.id << ": " << report.filesSent << " file"
                        << (report.filesSent == 1 ? "" : "s") << " sent ("
                        << Megabytes(report.bytesSent) << "), " << report.filesKept
                        << " already in " << context.Files().Describe() << ", " << report.typeset
                        << " typeset\n";
            return 0;
        } catch (const PublishProblems& problems) {
            return ReportProblems(context, problems);
        } catch (const StoryFolderError& e) {
            context.ReportFailure(e.what());
            return 1;
        }
    }

    // Static and public so that UnpublishCommand can use it without a publish command object.
    // Callers validate the identifier first. It takes none of the locks that publishing a folder
    // takes.
    static int Flip(PublishContext& context, const std::string& id, bool published) {
        try {
            CatalogueEditor(context.Store()).SetPublished(id, published);
        } catch (const CatalogueEditError& e) {
            context.ReportFailure(e.what());
            return 1;
        }
        context.out << (published ? "Published" : "Unpublished") << " stories/" << id << "\n";
        return 0;
    }

  private:
    std::string target_;
    PublishOptions options_;
};

// The reverse of publishing by id. It accepts an identifier only, so a folder path is not looked
// up on disk here.
class UnpublishCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("id", id_, "Story identifier")->required();
    }
    int Run(PublishContext& context) override {
        if (!context.ValidIdentifier(id_, "story id")) return 2;
        return PublishTargetCommand::Flip(context, id_, false);
    }

  private:
    std::string id_;
};

KAVLO_PUBLISH_COMMAND(NewCommand, "new", "Write a starting story folder to fill in");
KAVLO_PUBLISH_COMMAND(TypesetCommand, "typeset",
                      "Typeset a story folder's chapter texts into PDF episodes (build/)");
KAVLO_PUBLISH_COMMAND(PublishTargetCommand, "publish",
                      "Publish a story folder (files first, then the story), or set a story's "
                      "\"publish\" to true");
KAVLO_PUBLISH_COMMAND(UnpublishCommand, "unpublish",
                      "Set a story's \"publish\" to false; nothing else changes");

}  // namespace
}  // namespace kavlo
