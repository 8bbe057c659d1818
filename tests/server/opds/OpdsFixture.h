/*
 * Sets up a whole catalogue for the feed tests and a service that answers from it. The constructor
 * writes story documents to the database and their pictures and PDFs to a temporary folder, then
 * starts the service on both, waits until it is ready and connects a client. Tests then send
 * requests through that client, or use Save to keep an answer as a file. StoryDoc can be used
 * alone by tests that need a story document without the rest.
 */
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>

#include "platform/docstore/PostgresDocumentStore.h"
#include "support/ServiceFixture.h"
#include "support/TempDir.h"
#include "support/TestPdf.h"

namespace kavlo::test {

// A published catalogue for the open feeds: s1 (Romance, three episodes, PNG covers), s2 (Sea
// Adventure, one episode, a JPEG cover), s3 unpublished and 25 more stories (Fable) so lists
// take two pages; home sections "slider" (s1, s2) and "grid" (s2, s3), each file in the bucket's
// folder. The service serves it with its files at https://files.kavlo.example.
struct OpdsCatalogue {
    static constexpr const char* FilesUrl = "https://files.kavlo.example";
    // Members are destroyed in reverse order: the client and the server go first, then the
    // database and the folder the server reads from. Keep this order.
    TempDir bucket;
    ServiceDatabase db;
    std::unique_ptr<KavloServer> server;
    std::unique_ptr<httplib::Client> http;

    static void WritePng(const std::filesystem::path& file, int width, int height) {
        std::filesystem::create_directories(file.parent_path());
        // Cairo clears a new image surface, so the picture is plain black; the tests look at its
        // type and size.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_surface_write_to_png(s, file.c_str());
        cairo_surface_destroy(s);
    }
    static void WriteJpeg(const std::filesystem::path& file, int width, int height);

    // Builds the document only and writes no files. The seconds become updateTime, which decides a
    // story's place in the lists.
    static DocumentMap StoryDoc(const std::string& id, const std::string& name,
                                const std::string& genre, int episodes, int64_t seconds,
                                bool publish = true) {
        ValueList entries;
        for (int n = 1; n <= episodes; ++n)
            entries.emplace_back(
                DocumentMap{{"id", id + "-ep" + std::to_string(n)},
                            {"index", int64_t{n}},
                            {"name", "Episode " + std::to_string(n)},
                            {"ad", false},
                            {"file", "episodes/" + id + "/ep" + std::to_string(n) + ".pdf"}});
        const std::string covers = "gs://kavlo-bucket/covers/" + id + "/";
        // The status stays "publish" even when the publish flag is false, so s3 differs from a
        // published story by the flag alone. The landscape name for s2 must match the file the
        // constructor writes.
        return DocumentMap{
            {"name", name},
            {"author", "Author of " + id},
            {"description", "About " + name},
            {"genre", genre},
            {"publish", publish},
            {"status", std::string("publish")},
            {"views", int64_t{1}},
            {"updateTime", Timestamp{seconds, 0}},
            {"portrait_icon", covers + "portrait.png"},
            {"landscape_icon", covers + (id == "s2" ? "landscape.jpg" : "landscape.png")},
            {"icon", covers + "icon.png"},
            {"episodes", entries}};
    }

    // Failures are recorded with EXPECT because ASSERT returns from its function, which GoogleTest
    // does not allow in a constructor. Setup therefore carries on after one.
    explicit OpdsCatalogue(ServiceDatabase database) : db(std::move(database)) {
        PostgresDocumentStore owner(PostgresStoreOptions{db.ownerUrl});
        // Stores one story and writes its files at the paths its document names: f100 gets
        // covers/f100/icon.png and episodes/f100/ep1.pdf, for example.
        auto add = [&](const std::string& id, const std::string& name, const std::string& genre,
                       int episodes, int64_t seconds, bool publish = true) {
            EXPECT_TRUE(
                owner.Set("stories/" + id, StoryDoc(id, name, genre, episodes, seconds, publish))
                    .Ok());
            const auto covers = bucket / "covers" / id;
            WritePng(covers / "portrait.png", 60, 90);
            WritePng(covers / "icon.png", 32, 32);
            if (id == "s2")
                WriteJpeg(covers / "landscape.jpg", 120, 67);
            else
                WritePng(covers / "landscape.png", 120, 68);
            for (int n = 1; n <= episodes; ++n) {
                const auto file = bucket / "episodes" / id / ("ep" + std::to_string(n) + ".pdf");
                std::filesystem::create_directories(file.parent_path());
                // The first number is the page count, so s1's episodes have 4, 5 and 6 pages.
                WriteTestPdf(file, {3 + n, 4});
            }
        };
        // s3 has the newest time of all, so if it were listed by mistake it would come first.
        add("s1", "Café Nights", "Romance", 3, 1000);
        add("s2", "Sea Wolves", "Sea Adventure", 1, 2000);
        add("s3", "Hidden", "Romance", 1, 3000, false);
        // The ids run from f100 to f124 with times 10 to 34, all older than s1 and s2.
        for (int i = 0; i < 25; ++i)
            add("f" + std::to_string(100 + i), "Fable " + std::to_string(i), "Fable", 1, 10 + i);
        // This section is given no name, so the feed has to supply a title.
        EXPECT_TRUE(
            owner
                .Set("home/slider", DocumentMap{{"index", int64_t{0}},
                                                {"stories", ValueList{Value("s1"), Value("s2")}}})
                .Ok());
        // s3 is listed here on purpose: a section may name an unpublished story, and the feed must
        // leave it out.
        EXPECT_TRUE(
            owner
                .Set("home/grid", DocumentMap{{"index", int64_t{1}},
                                              {"name", std::string("Everything")},
                                              {"description", std::string("All of it")},
                                              {"stories", ValueList{Value("s2"), Value("s3")}}})
                .Ok());
        auto settings = db.Settings();
        settings.bucketFolder = bucket.str();
        settings.filesUrl = FilesUrl;
        server = std::make_unique<KavloServer>(settings);
        // The client below needs the port of a server that is ready to answer.
        EXPECT_TRUE(server->WaitReady(std::chrono::seconds(10)));
        http = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    }

    // The body of a 200 answer written to a file for the checkers; "" otherwise.
    std::string Save(const std::string& path, const std::string& name) {
        auto r = http->Get(path);
        EXPECT_TRUE(r && r->status == 200) << path << ": " << (r ? r->body : "no answer");
        // The check above does not stop the test, so this return keeps a missing answer from being
        // dereferenced below.
        if (!r || r->status != 200) return "";
        const auto file = bucket / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed to a checker.
        std::ofstream(file, std::ios::binary) << r->body;
        return file.string();
    }
};

}  // namespace kavlo::test
