// A republish killed at each file boundary and in the middle of each file: readers see the old
// release or the new one, whole, and the next run finishes and leaves no remains.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/filestore/ContentHash.h"
#include "platform/filestore/LocalBucketObjectWriter.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "support/TempDir.h"
#include "typesetting/cairo/CairoTypesetter.h"
#include "uploading/BucketCollector.h"
#include "uploading/StoryFolder.h"
#include "uploading/StoryFolderStarter.h"
#include "uploading/StoryPublisher.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
const std::string kBucket = "gs://switch.bucket";

void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class ReleaseSwitch : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteStartingFolder(folder_, "kill", "Kill", "", CairoTypesetter());
        fs::create_directories(state_ / "bucket");
    }

    // The story with `count` chapters titled "<release> chapter <n>", each with its own words.
    void WriteRelease(const std::string& release, int count) {
        std::string episodes;
        for (int n = 1; n <= count; ++n) {
            const std::string file = "c" + std::to_string(n) + ".md";
            Write(folder_ / file, "# " + release + " chapter " + std::to_string(n) + "\n\n" +
                                      release + " words of chapter " + std::to_string(n) + ".\n");
            episodes += std::string(n > 1 ? ", " : "") + "{\"source\": \"" + file + "\"}";
        }
        Write(folder_ / "story.json",
              R"({"id": "kill", "name": "Kill", "pictures": {"portrait": "portrait.png",
              "landscape": "landscape.png", "icon": "icon.png"}, "episodes": [)" +
                  episodes + "]}");
    }

    // Publishes in a child process that is killed (SIGKILL) once `killAfter` files have been
    // sent, at the boundary or, with `midFile`, while the next one is being written. -1: runs
    // to the end. Returns the child's wait status.
    int Publish(int killAfter, bool midFile) {
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                SqliteDocumentStore store({.file = state_ / "catalogue.sqlite"});
                LocalBucketObjectWriter files(state_ / "bucket", true);
                CairoTypesetter typesetter;
                StoryPublisher publisher(store, files, typesetter, kBucket);
                int64_t boundaryBytes = -1;
                publisher.Publish(StoryFolder::Read(folder_), [&](const auto& p) {
                    if (p.filesDone != killAfter) return;
                    if (!midFile) raise(SIGKILL);
                    if (boundaryBytes < 0)
                        boundaryBytes = p.bytesDone;
                    else if (p.bytesDone > boundaryBytes)
                        raise(SIGKILL);
                });
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    // What a reader sees now: the release's name, after checking that every episode entry's
    // file is there with the recorded size and hash and carries the entry's own title.
    std::string ReleaseReadersSee() {
        SqliteDocumentStore store({.file = state_ / "catalogue.sqlite"});
        const DocumentSnapshot story = store.Get("stories/kill").value;
        if (!story.exists) return "none";
        const ValueList& episodes = story.fields.At("episodes").AsList();
        const std::string release =
            episodes[0].AsMap().At("name").AsText().substr(0, 3);  // "Old" or "New"
        PdfEngine pdf;
        for (const Value& entry : episodes) {
            const DocumentMap& e = entry.AsMap();
            const fs::path file = state_ / "bucket/switch.bucket" / e.At("file").AsText();
            EXPECT_EQ(e.At("name").AsText().substr(0, 3), release) << "one release, not a mix";
            EXPECT_EQ(static_cast<int64_t>(fs::file_size(file)), e.At("size").AsInteger());
            EXPECT_EQ(Sha256OfFile(file, nullptr).value_or(""), e.At("sha256").AsText());
            auto opened = pdf.Open(file.string());
            EXPECT_TRUE(opened.Ok()) << file;
            if (!opened.Ok()) continue;
            EXPECT_NE(opened.value->PageText(0).value.find(e.At("name").AsText()),
                      std::string::npos)
                << "the file under the live entry is that entry's chapter";
        }
        return release + " x" + std::to_string(episodes.size());
    }

    int Remains() {
        int parts = 0;
        for (const auto& entry : fs::recursive_directory_iterator(state_ / "bucket"))
            if (entry.path().filename().string().ends_with(".part")) ++parts;
        return parts;
    }

    test::TempDir dir_;
    fs::path folder_ = dir_ / "kill";
    fs::path state_ = dir_ / "state";  // the catalogue and the bucket
};

TEST_F(ReleaseSwitch, AKilledRepublishLeavesOneWholeReleaseAndTheNextRunFinishes) {
    WriteRelease("Old", 3);
    ASSERT_EQ(Publish(-1, false), 0);
    ASSERT_EQ(ReleaseReadersSee(), "Old x3");
    fs::copy(state_, dir_ / "old", fs::copy_options::recursive);

    WriteRelease("New", 6);  // six rewritten chapters: six files to send, the pictures kept
    for (bool midFile : {false, true}) {
        for (int sent = 0; sent <= 6; ++sent) {
            if (midFile && sent == 6) continue;  // no seventh file to be in the middle of
            SCOPED_TRACE((midFile ? "in the middle of file " : "after file ") +
                         std::to_string(midFile ? sent + 1 : sent));
            fs::remove_all(state_);
            fs::copy(dir_ / "old", state_, fs::copy_options::recursive);
            const int killed = Publish(sent, midFile);
            ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
            EXPECT_EQ(ReleaseReadersSee(), "Old x3");
            if (midFile) {
                EXPECT_EQ(Remains(), 1) << "the half-written file is there to clean";
            }
            ASSERT_EQ(Publish(-1, false), 0);
            EXPECT_EQ(ReleaseReadersSee(), "New x6");
            EXPECT_EQ(Remains(), 0);
        }
    }

    // The old release's three files are named by no story now: gc takes them, and only them.
    SqliteDocumentStore store({.file = state_ / "catalogue.sqlite"});
    LocalBucketObjectWriter files(state_ / "bucket", true);
    BucketCollector collector(store, files, kBucket);
    EXPECT_EQ(collector.Run(std::chrono::hours(1), false).removed.size(), 0u) << "all too young";
    const BucketCollector::Report dry = collector.Run(std::chrono::seconds(0), true);
    EXPECT_EQ(dry.removed.size(), 3u);
    const BucketCollector::Report gc = collector.Run(std::chrono::seconds(0), false);
    EXPECT_EQ(gc.removed, dry.removed);
    EXPECT_EQ(gc.kept, 9) << "six episodes and three pictures";
    for (const std::string& url : gc.removed) {
        EXPECT_TRUE(url.starts_with(kBucket + "/episodes/kill/ep")) << url;
        EXPECT_FALSE(fs::exists(state_ / "bucket/switch.bucket" / url.substr(kBucket.size() + 1)));
    }
    EXPECT_EQ(ReleaseReadersSee(), "New x6");
}

}  // namespace
}  // namespace kavlo
