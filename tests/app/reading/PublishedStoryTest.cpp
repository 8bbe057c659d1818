// A story folder typeset and published by the operator's tool to an S3-compatible server, then
// read by the app from there: the file store the configuration names, the catalogue the tool
// wrote.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "ReadingRun.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/util/Convert.h"
#include "app/util/Util.h"
#include "platform/filestore/FileStoreFactory.h"
#include "platform/images/TestPictures.h"
#include "platform/pdf/PdfDocument.h"
#include "support/RunProgram.h"
#include "support/S3Server.h"

extern char** environ;

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using test::Png;
using test::ReadingRun;

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The built kavlo-publish on `data`, with the key pair in its environment only.
test::ProgramOutcome Publish(const fs::path& data, const fs::path& config,
                             const test::S3Server& server, std::vector<std::string> args) {
    args.insert(args.begin(),
                {KAVLO_PUBLISH_BINARY, "--data-dir", data.string(), "--config", config.string()});
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!name.starts_with("KAVLO_S3") && name != "KAVLO_STORE_URL")
            environment.push_back(entry);
    }
    environment.push_back("KAVLO_S3_ACCESS_KEY_ID=" + server.keyId());
    environment.push_back("KAVLO_S3_SECRET_ACCESS_KEY=" + server.secret());
    return test::RunProgram(std::move(args), std::move(environment), data.parent_path());
}

TEST(PublishedStory, TheAppShowsItsTileCoverAndPagesFromTheS3Store) {
    test::S3Server server("kavlo-catalogue.bucket.example");  // the build's bucket
    KAVLO_START_S3(server);
    ReadingRun run;
    const fs::path data = run.p.DataPath();
    const fs::path config = run.p.dir / "s3.json";
    Write(config, R"({"filestore": {"kind": "s3", "s3": {"endpoint": ")" + server.Endpoint() +
                      R"(", "region": "eu-north-1"}}})");

    // The operator's folder: two chapters and three pictures of colours of their own.
    const fs::path folder = run.p.dir / "tide";
    auto made =
        Publish(data, config, server, {"new", folder.string(), "--name", "The Turning Tide"});
    ASSERT_EQ(made.exit, 0) << made.err;
    Write(folder / "01.md", "# Signing On\n\nPell was *fifteen*.\n\n* * *\n\n> A song.\n");
    Write(folder / "02.md", "# The Outer Isles\n\nThe wind rose.\n");
    const std::map<std::string, uint32_t> colours = {
        {"portrait_icon", 0x2266aaff}, {"landscape_icon", 0xaa2266ff}, {"icon", 0x66aa22ff}};
    Write(folder / "portrait.png", Png(60, 90, colours.at("portrait_icon")));
    Write(folder / "landscape.png", Png(160, 90, colours.at("landscape_icon")));
    Write(folder / "icon.png", Png(64, 64, colours.at("icon")));
    Write(folder / "story.json", R"({
      "id": "tide", "name": "The Turning Tide", "author": "Mara Quill", "genre": "Sea",
      "description": "A boy goes to sea.",
      "pictures": {"portrait": "portrait.png", "landscape": "landscape.png", "icon": "icon.png"},
      "episodes": [{"source": "01.md"}, {"source": "02.md"}]})");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"publish", folder.string()},
          {"section", "add", "slider", "--stories", "tide"},
          {"section", "add", "grid", "--name", "All", "--layout", "grid", "--stories", "tide"}}) {
        const auto r = Publish(data, config, server, args);
        ASSERT_EQ(r.exit, 0) << args[0] << ": " << r.err;
    }
    ASSERT_FALSE(fs::exists(data / "bucket")) << "nothing in the local bucket: all of it is in S3";

    // The app: the store its configuration names, with the key pair from the configuration.
    Configuration appConfig = Configuration::FromFile(config);
    appConfig.SetString("filestore.s3.accessKeyId", server.keyId());
    appConfig.SetString("filestore.s3.secretAccessKey", server.secret());
    run.UseFileStore(CreateFileStore(appConfig, data, run.p.tasks));
    run.Start();
    run.p.driver->Advance(0.6f);  // the tiles test their overlap with the view
    run.Settle();

    // Home: the slider's tile and the grid's, each with its own picture's pixels.
    auto& home = *run.app.homeScreen;
    ASSERT_EQ(home.sliderViewer->storyItems.size(), 1u);
    ASSERT_EQ(home.list.size(), 1u);
    const auto& grid = *home.list[0]->GetComponent<StoryListViewer>();
    EXPECT_EQ(grid.titleText->text, "All");
    ASSERT_EQ(grid.storyItems.size(), 1u);
    for (const StoryItem* tile :
         {home.sliderViewer->storyItems[0].get(), grid.storyItems[0].get()}) {
        const std::string key = Util::GetIconString(tile->iconType);
        SCOPED_TRACE(key);
        ASSERT_TRUE(colours.count(key));
        EXPECT_EQ(tile->StoryID, "tide");
        EXPECT_TRUE(tile->isImageLoaded);
        ASSERT_TRUE(tile->iconImage->sprite && tile->iconImage->sprite->texture)
            << "the picture " << Convert::ToString(tile->storyData->At(key)) << " did not arrive";
        const auto& texture = *tile->iconImage->sprite->texture;
        EXPECT_EQ(texture.PixelAt(texture.Width() / 2, texture.Height() / 2), colours.at(key))
            << "the published picture, not the placeholder";
    }

    // The cover, as a tap on the tile opens it: the chapter titles in its rows.
    home.sliderViewer->storyItems[0]->OnSelect();
    run.Settle();
    ASSERT_TRUE(run.cover().object().activeSelf());
    EXPECT_EQ(run.cover().storyNameText->text, "The Turning Tide");
    std::vector<std::string> titles;
    for (auto* child : run.cover().parentContent->LiveChildren())
        titles.push_back(child->GetComponent<EpisodeItem>()->titleText->text);
    EXPECT_EQ(titles, (std::vector<std::string>{"Signing On", "The Outer Isles"}));

    // An episode: downloaded signed from the server and open in the viewer with its pages.
    ASSERT_EQ(run.cover().episodeItems.size(), 2u);
    run.cover().episodeItems[1]->OnSelect();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!run.reading().DocumentLoaded() && std::chrono::steady_clock::now() < deadline) {
        run.Frames(1);
        run.p.tasks.WaitForActivity(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(run.reading().DocumentLoaded());
    auto typeset = run.pdf.Open((folder / "build/ep2.pdf").string());
    ASSERT_TRUE(typeset.Ok());
    EXPECT_GE(run.viewer().PageCount(), 1);
    EXPECT_EQ(run.viewer().PageCount(), typeset.value->PageCount());
}

}  // namespace
}  // namespace kavlo
