/*
 * Runs the whole demo upload against a real SQLite store, a task system and the Cairo typesetter,
 * with a temporary folder standing for the bucket. Each test writes the small fixture content and
 * then looks at the summary, the stored documents and the files on disk. The store and the bucket
 * folder live as long as the test, so a second write meets what the first one left, which the
 * tests on forcing and on writing again depend on.
 */
#include <gtest/gtest.h>

#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"
#include "typesetting/cairo/CairoTypesetter.h"
#include "uploading/demo/DemoCatalogue.h"
#include "uploading/demo/DemoFixtures.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// The folder is declared before the store because members are built in that order and the store's
// path lies inside it.
class DemoCatalogueTest : public ::testing::Test {
  protected:
    DemoCatalogueTest() : store_(SqliteStoreOptions{dir_.path() / "catalogue.sqlite"}), tasks_(2) {}

    DemoCatalogue::Summary Write(bool force = false) {
        DemoCatalogue::Options options;
        options.bucketPath = "gs://demo-host";
        options.bucketFolder = dir_.path() / "bucket/demo-host";
        options.durable = false;
        options.force = force;
        // A new catalogue is made for each call, so a later write can learn of an earlier one
        // through the store and the bucket but not from the catalogue object.
        return DemoCatalogue(store_, tasks_, typesetter_, options).Write(content_);
    }
    size_t Files() const {
        // The iterator throws on a missing folder, and there is none until a first file has been
        // written.
        if (!fs::exists(dir_.path() / "bucket")) return 0;
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path() / "bucket"))
            count += entry.is_regular_file();
        return count;
    }

    test::TempDir dir_;
    SqliteDocumentStore store_;
    TaskSystem tasks_;
    CairoTypesetter typesetter_;
    DemoContent content_ = DemoContentReader::FromFiles(test::SmallDemoFiles());
};

TEST_F(DemoCatalogueTest, WritesStoriesNewestFirstInTheLibrarysOrder) {
    const auto summary = Write();
    EXPECT_EQ(summary.stories, 2);
    EXPECT_EQ(summary.episodes, 3);
    EXPECT_EQ(summary.pictures, 6);
    EXPECT_EQ(summary.sections, 2);
    // Two stories in three shapes make 6 pictures, and the 3 episodes add a PDF each.
    EXPECT_EQ(summary.filesWritten, 9);
    EXPECT_EQ(Files(), 9u);

    const DocumentMap alpha = store_.Get("stories/alpha").value.fields;
    const DocumentMap beta = store_.Get("stories/beta").value.fields;
    EXPECT_EQ(alpha.At("author").AsText(), "A. Writer");
    EXPECT_EQ(alpha.At("views").AsInteger(), 2500);
    EXPECT_EQ(alpha.At("icon").AsText(), "gs://demo-host/covers/alpha/icon.png");
    // "alpha" leads the library: it is written last, so its update time is the newest.
    EXPECT_GT(alpha.At("updateTime").AsTimestamp(), beta.At("updateTime").AsTimestamp());
    EXPECT_TRUE(store_.Get("home/grid").value.exists);
    EXPECT_TRUE(store_.Get("settings/app_settings").value.fields.At("rating_button").AsBoolean());
}

TEST_F(DemoCatalogueTest, LeavesACatalogueOfItsOwnAloneUnlessForced) {
    // A story that is not in the demo marks the store as holding someone else's catalogue.
    ASSERT_TRUE(store_.Set("stories/mine", DocumentMap{{"name", "Mine"}}).Ok());
    try {
        Write();
        ADD_FAILURE() << "wrote over another catalogue";
    } catch (const DemoCatalogueError& e) {
        // The message has to name both the document in the way and the option that gets past it.
        EXPECT_NE(std::string(e.what()).find("stories/mine"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("--force"), std::string::npos) << e.what();
    }
    // The refusal comes before any file or document is written, so the other catalogue is left
    // whole.
    EXPECT_EQ(Files(), 0u);
    EXPECT_FALSE(store_.Get("home/slider").value.exists);
    EXPECT_FALSE(store_.Get("settings/app_settings").value.exists);

    Write(/*force=*/true);
    EXPECT_TRUE(store_.Get("home/slider").value.exists);
    EXPECT_TRUE(store_.Get("stories/mine").value.exists) << "forcing replaces, never deletes";
    EXPECT_TRUE(store_.Get("stories/alpha").value.exists);
}

TEST_F(DemoCatalogueTest, WritingAgainKeepsTheFilesAndTheDocuments) {
    Write();
    // Goes through without force, since the store holds the demo's own stories and no others.
    const auto again = Write();
    EXPECT_EQ(again.filesWritten, 0);
    EXPECT_EQ(again.filesKept, 9);
    EXPECT_EQ(store_.List("stories").value.size(), 2u);
    EXPECT_EQ(store_.List("home").value.size(), 2u);
}

TEST_F(DemoCatalogueTest, AStoreThatFailsIsReported) {
    // SQLite does not create missing folders, so this database cannot be opened. The failure is
    // expected from the write below, not from this constructor.
    SqliteDocumentStore broken(SqliteStoreOptions{dir_.path() / "missing-folder/catalogue.sqlite"});
    DemoCatalogue::Options options;
    options.bucketPath = "gs://demo-host";
    options.bucketFolder = dir_.path() / "bucket/demo-host";
    try {
        DemoCatalogue(broken, tasks_, typesetter_, options).Write(content_);
        ADD_FAILURE() << "reported success";
    } catch (const DemoCatalogueError& e) {
        EXPECT_NE(std::string(e.what()).find("The document store failed"), std::string::npos)
            << e.what();
    }
    // The store's failure has to show before any file reaches the bucket.
    EXPECT_EQ(Files(), 0u);
}

}  // namespace
}  // namespace kavlo
