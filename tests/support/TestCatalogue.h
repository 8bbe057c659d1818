#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/util/Const.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/images/TestPictures.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/services/Platform.h"
#include "support/AppPictures.h"
#include "support/AppPlatform.h"
#include "uploading/Uploading.h"

namespace kavlo::test {

// The embedded catalogue of an app test: an SQLite file in the data folder, installed as
// p.services.documents, with its stories written by the publishing tool's own code and their
// cover pictures in the local bucket (AppPictures).
struct TestCatalogue {
    AppPlatform& p;
    AppPictures& pictures;
    std::unique_ptr<SqliteDocumentStore> store;

    TestCatalogue(AppPlatform& platform, AppPictures& pics) : p(platform), pictures(pics) {
        SqliteStoreOptions options;
        options.file = std::filesystem::path(p.DataPath()) / "catalogue.sqlite";
        options.durable = false;
        store = std::make_unique<SqliteDocumentStore>(options);
        p.services.documents = store.get();
    }
    ~TestCatalogue() {
        p.tasks.RunUntilIdle(std::chrono::seconds(10));
        p.services.documents = nullptr;
    }

    static std::string Host() { return DeploymentSettings().BucketPath().substr(5); }
    static std::string PictureUrl(const std::string& id, const char* shape) {
        return "gs://" + Host() + "/covers/" + id + "-" + shape + ".png";
    }

    // A story as the publishing tool writes it ("Story <id>", `episodes` entries, its three
    // pictures in the bucket). Stories written later have a later "updateTime".
    void Story(const std::string& id, int episodes = 3, bool publish = true) {
        Uploading up(*store, p.tasks);
        up.storyID = id;
        up.storyname = "Story " + id;
        up.file = id;
        up.totalEpisodes = episodes;
        up.ispublish = publish;
        up.filenameprefix = "episodes/" + id + "/";
        up.episodeIDPrefix = id + "-e";
        up.portraiticon = PictureUrl(id, "portrait");
        up.landscapeicon = PictureUrl(id, "landscape");
        up.icon = PictureUrl(id, "icon");
        pictures.Put(Host(), "covers/" + id + "-portrait.png", Png(2, 3, 0x336699ff));
        pictures.Put(Host(), "covers/" + id + "-landscape.png", Png(16, 9, 0x993366ff));
        pictures.Put(Host(), "covers/" + id + "-icon.png", Png(4, 4, 0x669933ff));
        std::optional<bool> written;
        up.AddStory([&](bool ok) { written = ok; });
        ASSERT_TRUE(p.tasks.RunUntilIdle(std::chrono::seconds(10)));
        ASSERT_EQ(written, true) << id;
    }

    // A home section document "home/<id>". A `publish` or `layout` of none is left out.
    void Section(const std::string& id, Value index, const std::vector<std::string>& stories,
                 Value layout = Value(), Value publish = Value()) {
        ValueList list;
        for (const auto& s : stories) list.emplace_back(s);
        DocumentMap section{{"name", Value("Section " + id)},
                            {"description", Value("About " + id)},
                            {"stories", Value(std::move(list))}};
        if (!index.IsNone()) section.Set("index", index);
        if (!layout.IsNone()) section.Set("layout", layout);
        if (!publish.IsNone()) section.Set("publish", publish);
        Put("home/" + id, section);
    }

    void Settings(const DocumentMap& settings) { Put("settings/app_settings", settings); }

    void Put(const std::string& path, const DocumentMap& fields) {
        ASSERT_TRUE(store->Set(path, fields).Ok()) << path;
    }
};

}  // namespace kavlo::test
