// The uploader's cases, through the operator's command line (the built kavlo-publish binary).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/analytics/SqliteEventLog.h"
#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/docstore/TypedJson.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/push/MqttPushService.h"
#include "platform/services/Configuration.h"
#include "platform/tasks/TaskSystem.h"
#include "support/MosquittoBroker.h"
#include "support/PostgresServer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

extern char** environ;

namespace kavlo {
namespace {

using Outcome = test::ProgramOutcome;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class KavloPublish : public ::testing::Test {
  protected:
    // Runs the tool with `args`; `env` adds or replaces environment variables.
    Outcome Run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
        args.insert(args.begin(), KAVLO_PUBLISH_BINARY);

        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (!env.count(name) && name != "KAVLO_STORE_URL") environment.push_back(entry);
        }
        for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
        return test::RunProgram(std::move(args), std::move(environment), dir_.path());
    }

    // Runs with the test's own catalogue, made on first use.
    Outcome Publish(std::vector<std::string> args) {
        args.insert(args.begin(), {"--store", "sqlite:" + catalogue_.string(), "--create"});
        return Run(args);
    }

    DocumentMap Stored(const std::string& path) {
        SqliteDocumentStore store({.file = catalogue_});
        auto got = store.Get(path);
        EXPECT_TRUE(got.Ok()) << got.ExceptionText();
        return got.value.exists ? got.value.fields : DocumentMap{{"absent", true}};
    }

    std::vector<std::string> StoryArgs(const std::string& id, int episodes) {
        return {"story",
                "--id",
                id,
                "--name",
                "The Tide",
                "--file",
                "tide",
                "--icon",
                "https://img/i.png",
                "--portrait-icon",
                "https://img/p.png",
                "--landscape-icon",
                "https://img/l.png",
                "--episode-file-prefix",
                "tide/ep",
                "--episode-id-prefix",
                "tide-e",
                "--episodes",
                std::to_string(episodes)};
    }

    test::TempDir dir_;
    std::filesystem::path catalogue_ = dir_ / "catalogue.sqlite";
};

TEST_F(KavloPublish, StoryWritesEveryKeyWithItsKind) {
    const Timestamp before = Timestamp::Now();
    auto run = Publish(StoryArgs("tide", 3));
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, "Added\n");
    EXPECT_EQ(run.err, "");

    const DocumentMap story = Stored("stories/tide");
    const auto& time = story.At("updateTime").AsTimestamp();
    EXPECT_GE(time, before);
    EXPECT_LE(time, Timestamp::Now());
    auto expected = TypedJson::Parse(R"({
        "file": "tide", "icon": "https://img/i.png", "landscape_icon": "https://img/l.png",
        "portrait_icon": "https://img/p.png", "name": "The Tide", "publish": true,
        "status": "publish", "views": 1, "episodes": [
          {"file": "tide/ep1.pdf", "id": "tide-e1", "index": 1, "name": "Episode 1", "ad": false},
          {"file": "tide/ep2.pdf", "id": "tide-e2", "index": 2, "name": "Episode 2", "ad": false},
          {"file": "tide/ep3.pdf", "id": "tide-e3", "index": 3, "name": "Last Episode 3", "ad": true}]})");
    expected.Set("updateTime", time);
    EXPECT_TRUE(story.SameContent(expected)) << TypedJson::Write(story);

    // show prints the same document, with its identifier, on one line.
    auto show = Publish({"show", "stories/tide"});
    ASSERT_EQ(show.exit, 0) << show.err;
    ASSERT_EQ(Lines(show.out).size(), 1u);
    expected.Set("id", "tide");
    EXPECT_TRUE(TypedJson::Parse(show.out).SameContent(expected)) << show.out;
    EXPECT_NE(show.out.find(R"("views":1})"), std::string::npos) << "a whole number";
    EXPECT_NE(show.out.find(R"("updateTime":{"$timestamp":")"), std::string::npos);

    // --json: the same document indented, numbers as stored.
    auto indented = Publish({"show", "--json", "stories/tide"});
    ASSERT_EQ(indented.exit, 0) << indented.err;
    EXPECT_GT(Lines(indented.out).size(), 20u) << indented.out;
    EXPECT_TRUE(TypedJson::Parse(indented.out).SameContent(expected)) << indented.out;
    EXPECT_NE(indented.out.find("\n  \"views\": 1"), std::string::npos) << indented.out;
    EXPECT_NE(indented.out.find("\n      \"index\": 2,"), std::string::npos) << indented.out;
}

TEST_F(KavloPublish, EpisodeCounts) {
    const std::pair<int, std::vector<std::string>> cases[] = {
        {1, {"Last Episode 1"}},
        {3, {"Episode 1", "Episode 2", "Last Episode 3"}},
        {10,
         {"Episode 1", "Episode 2", "Episode 3", "Episode 4", "Episode 5", "Episode 6", "Episode 7",
          "Episode 8", "Episode 9", "Last Episode 10"}},
        {0, {}},
        {-4, {}},
    };
    for (const auto& [count, names] : cases) {
        auto run = Publish(StoryArgs("s", count));
        ASSERT_EQ(run.exit, 0) << count << ": " << run.err;
        const DocumentMap story = Stored("stories/s");
        const auto& episodes = story.At("episodes").AsList();
        ASSERT_EQ(episodes.size(), names.size()) << count;
        for (size_t i = 0; i < names.size(); ++i) {
            const auto& e = episodes[i].AsMap();
            EXPECT_EQ(e.At("name").AsText(), names[i]);
            EXPECT_EQ(e.At("index").AsInteger(), static_cast<int64_t>(i + 1));
            EXPECT_EQ(e.At("ad").AsBoolean(), i + 1 == names.size()) << names[i];
            EXPECT_EQ(e.At("file").AsText(), "tide/ep" + std::to_string(i + 1) + ".pdf");
        }
    }
}

TEST_F(KavloPublish, RewritingReplacesTheStoryAndMovesItsTime) {
    ASSERT_EQ(Publish(StoryArgs("tide", 2)).exit, 0);
    const Timestamp first = Stored("stories/tide").At("updateTime").AsTimestamp();
    // Someone counted views and added an author since.
    SqliteDocumentStore({.file = catalogue_})
        .Update("stories/tide", {{"views", 2500}, {"author", "A"}});
    ASSERT_EQ(Stored("stories/tide").At("views").AsInteger(), 2500);

    auto run = Publish(
        {"story", "--id", "tide", "--name", "Tide 2", "--unpublished", "--status", "draft"});
    ASSERT_EQ(run.exit, 0) << run.err;
    const DocumentMap story = Stored("stories/tide");
    EXPECT_EQ(story.At("views").AsInteger(), 1);
    EXPECT_FALSE(story.ContainsKey("author"));
    EXPECT_GT(story.At("updateTime").AsTimestamp(), first);
    EXPECT_FALSE(story.At("publish").AsBoolean());
    EXPECT_EQ(story.At("status").AsText(), "draft");
    // Flags left out keep the uploader's defaults: none for texts, no episodes.
    EXPECT_TRUE(story.At("icon").IsNone());
    EXPECT_TRUE(story.At("file").IsNone());
    EXPECT_TRUE(story.At("episodes").AsList().empty());
}

TEST_F(KavloPublish, GridNeedsTheSectionAndReplacesItsList) {
    auto missing = Publish({"grid", "a", "b"});
    EXPECT_NE(missing.exit, 0);
    EXPECT_NE(missing.err.find("No document to update: home/grid"), std::string::npos)
        << missing.err;
    EXPECT_EQ(missing.out.find("Grid updated"), std::string::npos);
    EXPECT_TRUE(Stored("home/grid").ContainsKey("absent")) << "nothing is created";

    auto set =
        Publish({"set", "home/grid",
                 R"({"name": "Popular", "index": 2, "layout": "grid", "stories": ["old"]})"});
    ASSERT_EQ(set.exit, 0) << set.err;
    auto grid = Publish({"grid", "b", "a", "c"});
    ASSERT_EQ(grid.exit, 0) << grid.err;
    EXPECT_EQ(grid.out, "Grid updated\n");
    EXPECT_TRUE(
        Stored("home/grid")
            .SameContent(TypedJson::Parse(
                R"({"name": "Popular", "index": 2, "layout": "grid", "stories": ["b", "a", "c"]})")));

    ASSERT_EQ(Publish({"grid"}).exit, 0);
    EXPECT_TRUE(Stored("home/grid").At("stories").AsList().empty());
    EXPECT_EQ(Stored("home/grid").At("name").AsText(), "Popular");
}

TEST_F(KavloPublish, BadArgumentsWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"story", "--id", "a/b", "--episodes", "2"},
        {"story", "--id", "", "--episodes", "2"},
        {"story", "--id", "..", "--episodes", "2"},
        {"story", "--id", "a\nb"},
        {"story", "--id", "x", "--episodes", "three"},
        {"story", "--id", "x", "--episodes", "99999999999"},
        {"story", "--name", "no id"},
        {"grid", "a", "b/c"},
        {"grid", ""},
        {"set", "home/grid", "{\"stories\": [1, 2"},
        {"set", "home/grid", "[1, 2]"},
        {"set", "home/grid", "{\"a\": 1} trailing"},
        {"set", "home", "{}"},
        {"set", "home/../settings/app_settings", "{}"},
        {"show", "stories"},
        {"list", "stories/s1"},
        {"show"},
        {"unknown"},
        {},
    };
    for (const auto& args : cases) {
        auto run = Publish(args);
        std::string shown;
        for (const auto& a : args) shown += "[" + a + "] ";
        EXPECT_NE(run.exit, 0) << shown;
        EXPECT_FALSE(run.err.empty()) << shown;
        EXPECT_FALSE(std::filesystem::exists(catalogue_)) << shown << ": the store was opened";
    }
}

// Arguments beyond what a document can hold are refused as arguments (exit 2), before the store
// is opened: a count that would take gigabytes, text that is not UTF-8 once unescaped.
TEST_F(KavloPublish, ArgumentsBeyondTheLimitsAreRefusedAtParsing) {
    const std::vector<std::vector<std::string>> cases = {
        {"story", "--id", "x", "--episodes", "2147483647"},
        {"story", "--id", "x", "--episodes", "10001"},
        {"set", "settings/app_settings", R"({"name":"\udc00"})"},
        {"set", "settings/app_settings", R"({"\ud800":1})"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        auto run = Publish(args);
        EXPECT_EQ(run.exit, 2) << run.err;
        EXPECT_FALSE(std::filesystem::exists(catalogue_)) << "the store was opened";
    }
    auto most = Publish(StoryArgs("s", 10000));
    ASSERT_EQ(most.exit, 0) << most.err;
    EXPECT_EQ(Stored("stories/s").At("episodes").AsList().size(), 10000u);
}

TEST_F(KavloPublish, ShowListAndSetSpeakTypedJson) {
    auto none = Publish({"show", "stories/nope"});
    EXPECT_EQ(none.exit, 1);
    EXPECT_EQ(none.err, "no document at stories/nope\n");
    EXPECT_EQ(none.out, "");

    const std::string settings =
        R"({"android_InReview":false,"android_version":"1.2","android_version_code":12,)"
        R"("fraction":0.5,"launch":{"$timestamp":"2026-12-22T20:47:00.123456789Z"},)"
        R"("nested":{"list":[1,2.0,"3",null,{"deep":true}]},"whole":3.0})";
    ASSERT_EQ(Publish({"set", "/settings/app_settings", settings}).exit, 0);
    auto show = Publish({"show", "settings/app_settings"});
    ASSERT_EQ(show.exit, 0) << show.err;
    std::string withId = settings;
    withId.replace(withId.find(R"("launch")"), 0, R"("id":"app_settings",)");
    EXPECT_EQ(show.out, withId + "\n");

    for (const char* id : {"c", "a", "b"})
        ASSERT_EQ(Publish({"set", std::string("home/") + id, R"({"index": 1})"}).exit, 0);
    auto list = Publish({"list", "home"});
    ASSERT_EQ(list.exit, 0) << list.err;
    EXPECT_EQ(Lines(list.out),
              (std::vector<std::string>{R"({"id":"c","index":1})", R"({"id":"a","index":1})",
                                        R"({"id":"b","index":1})"}));
    auto empty = Publish({"list", "nothing"});
    EXPECT_EQ(empty.exit, 0);
    EXPECT_EQ(empty.out, "");
}

TEST_F(KavloPublish, UnreachableStoresFailWithTheStoresText) {
    auto sqlite = Run(
        {"--store", "sqlite:" + (dir_ / "no-folder" / "c.sqlite").string(), "story", "--id", "x"});
    EXPECT_NE(sqlite.exit, 0);
    EXPECT_NE(sqlite.err.find("There is no catalogue at"), std::string::npos) << sqlite.err;
    const auto made = Run({"--store", "sqlite:" + (dir_ / "no-folder" / "c.sqlite").string(),
                           "--create", "story", "--id", "x"});
    EXPECT_NE(made.err.find("unable to open database file"), std::string::npos) << made.err;
    EXPECT_EQ(sqlite.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no-folder"));

    auto postgres =
        Run({"show", "stories/x", "--store", "postgresql://kavlo:Top5ecret@127.0.0.1:1/catalogue"});
    EXPECT_EQ(postgres.exit, 1);
    EXPECT_NE(postgres.err.find("Connection refused"), std::string::npos) << postgres.err;
    EXPECT_EQ((postgres.err + postgres.out).find("Top5ecret"), std::string::npos);

    auto unknown = Run({"--store", "mysql://u:Top5ecret@h/db", "show", "a/b"});
    EXPECT_NE(unknown.exit, 0);
    EXPECT_EQ(unknown.err.find("Top5ecret"), std::string::npos) << unknown.err;
}

TEST_F(KavloPublish, DefaultStoreIsTheDataFoldersCatalogue) {
    const auto data = dir_ / "data";
    ASSERT_EQ(Run({"--data-dir", data.string(), "story", "--id", "s1"}).exit, 0);
    EXPECT_TRUE(std::filesystem::exists(data / "catalogue.sqlite"));

    const auto xdg = dir_ / "xdg";
    auto viaXdg = Run({"story", "--id", "s2"}, {{"XDG_DATA_HOME", xdg.string()}});
    ASSERT_EQ(viaXdg.exit, 0) << viaXdg.err;
    EXPECT_TRUE(std::filesystem::exists(xdg / "kavlo" / "catalogue.sqlite"));

    // The environment names another store; --store wins over it.
    auto viaEnv = Run({"--data-dir", data.string(), "--create", "story", "--id", "s3"},
                      {{"KAVLO_STORE_URL", "sqlite:" + catalogue_.string()}});
    ASSERT_EQ(viaEnv.exit, 0) << viaEnv.err;
    EXPECT_TRUE(Stored("stories/s3").ContainsKey("views"));
    std::ofstream(dir_ / "config.json")
        << R"({"store": {"url": "sqlite:)" << catalogue_.string() << R"("}})";
    auto viaConfig = Run({"--config", (dir_ / "config.json").string(), "story", "--id", "s4"});
    ASSERT_EQ(viaConfig.exit, 0) << viaConfig.err;
    EXPECT_TRUE(Stored("stories/s4").ContainsKey("views"));
}

TEST_F(KavloPublish, WritesToPostgresql) {
    KAVLO_REQUIRE_POSTGRES();
    auto& server = test::PostgresServer::Shared();
    const std::string url = server.CreateDatabase("publish");
    ASSERT_FALSE(url.empty());
    auto run = Run({"--store", url, "story", "--id", "tide", "--episodes", "2"});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, "Added\n");
    PostgresDocumentStore store({.connection = url});
    auto got = store.Get("stories/tide");
    ASSERT_TRUE(got.Ok()) << got.ExceptionText();
    EXPECT_EQ(got.value.fields.At("episodes").AsList().size(), 2u);

    auto wrong = Run({"--store",
                      "postgresql://" + server.user() + ":NotTheRightOne@127.0.0.1:" +
                          std::to_string(server.port()) + "/postgres",
                      "grid", "a"});
    EXPECT_EQ(wrong.exit, 1);
    EXPECT_NE(wrong.err.find("password authentication failed"), std::string::npos) << wrong.err;
    EXPECT_EQ((wrong.err + wrong.out).find("NotTheRightOne"), std::string::npos);
}

// push: one message through the configured broker, to one install or to every reader.
TEST_F(KavloPublish, PushSendsOneMessageThroughTheBroker) {
    test::MosquittoBroker broker;
    KAVLO_START_BROKER(broker);
    const auto config = dir_ / "push.json";
    std::ofstream(config) << R"({"push": {"host": "127.0.0.1", "port": )" << broker.port() << "}}";

    // A reader's app listening on the broker.
    TaskSystem tasks(2);
    FilePreferenceStore prefs(dir_ / "prefs.json");
    PushSettings settings = PushSettings::FromConfiguration(Configuration::FromFile(config));
    MqttPushService reader(settings, prefs, tasks);
    std::vector<PushMessage> received;
    bool registered = false;
    reader.AddTokenReceivedHandler([&](const std::string&) { registered = true; });
    reader.AddMessageReceivedHandler([&](const PushMessage& m) { received.push_back(m); });
    auto runUntil = [&](auto done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            tasks.DrainMain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(runUntil([&] { return registered; })) << broker.LogText();

    auto toOne = Run({"--config", config.string(), "push", "--token", reader.token(), "--data",
                      "story=tide", "--data", "title=New episode"});
    ASSERT_EQ(toOne.exit, 0) << toOne.err;
    EXPECT_EQ(toOne.out, "Sent to one install\n");
    auto toAll =
        Run({"--config", config.string(), "push", "--data", "story=a=b", "--from", "editor"});
    ASSERT_EQ(toAll.exit, 0) << toAll.err;
    EXPECT_EQ(toAll.out, "Sent to every reader\n");
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0],
              (PushMessage{"kavlo-publish", {{"story", "tide"}, {"title", "New episode"}}}));
    EXPECT_EQ(received[1], (PushMessage{"editor", {{"story", "a=b"}}}));

    // Bad arguments send nothing.
    const std::vector<std::vector<std::string>> bad = {
        {"push", "--data", "story"},
        {"push", "--data", "=x"},
        {"push", "--data", "story=a", "--data", "story=b"},
        {"push", "--data", "story=../settings"},
        {"push", "--token", "abc/#", "--data", "story=a"},
        {"push"},
    };
    for (auto args : bad) {
        args.insert(args.begin(), {"--config", config.string()});
        const auto run = Run(args);
        EXPECT_EQ(run.exit, 2) << args.back() << ": " << run.err;
        EXPECT_EQ(run.out, "");
    }
    auto noBroker = Run({"push", "--data", "story=tide"});
    EXPECT_EQ(noBroker.exit, 1);
    EXPECT_NE(noBroker.err.find("No push broker is configured"), std::string::npos) << noBroker.err;
    runUntil([] { return false; }, std::chrono::milliseconds(300));  // nothing more arrives
    EXPECT_EQ(received.size(), 2u);
}

// stats: per story, from the data folder's event log and the catalogue's episode lists.
TEST_F(KavloPublish, StatsCountTheEventsOfEachStoryAndItsReaders) {
    ASSERT_EQ(Publish(StoryArgs("tide", 2)).exit, 0);
    const auto data = dir_ / "data";
    std::filesystem::create_directories(data);
    const auto event = [](const std::string& install, const std::string& name,
                          std::optional<AnalyticsParameter> p) {
        return AnalyticsEvent{Timestamp::Now(), install, name, std::move(p)};
    };
    using P = AnalyticsParameter;
    ASSERT_TRUE(SqliteEventLog(data / "analytics.db")
                    .Append({
                        event("a", "story_start", P{"tide", std::string("start")}),
                        event("a", "episode_start", P{"tide-e1", std::string("start")}),
                        event("a", "story_complete", P{"tide", std::string("complete")}),
                        event("b", "story_start", P{"tide", std::string("start")}),
                        event("b", "story_resume", P{"tide", std::string("resume")}),
                        event("b", "story_resume", P{"tide", std::string("resume")}),
                        event("c", "deeplink_story", P{"reef", std::string("start")}),
                        event("c", "notification_open", std::nullopt),
                    })
                    .Ok());

    auto all = Publish({"--data-dir", data.string(), "stats"});
    ASSERT_EQ(all.exit, 0) << all.err;
    for (const char* line :
         {"Readers: 3\n", "\nStory tide\n", "  started by   2 readers (66.7%)\n",
          "  resumed by   1 readers (33.3%)\n", "  completed by 1 readers (33.3%)\n",
          "\nStory reef\n", "Events naming no story:\n"})
        EXPECT_NE(all.out.find(line), std::string::npos) << line << "\n" << all.out;
    EXPECT_NE(all.out.find("episode_start"), std::string::npos) << "counted for the story";

    auto one = Publish({"--data-dir", data.string(), "stats", "--story", "tide"});
    ASSERT_EQ(one.exit, 0) << one.err;
    EXPECT_EQ(one.out.find("Story reef"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("Story tide"), std::string::npos) << one.out;

    EXPECT_EQ(Publish({"--data-dir", data.string(), "stats", "--story", "a/b"}).exit, 2);
    auto noCatalogue = Run({"--data-dir", data.string(), "--store",
                            "sqlite:" + (dir_ / "no-folder" / "c.sqlite").string(), "stats"});
    EXPECT_EQ(noCatalogue.exit, 1);
    EXPECT_NE(noCatalogue.err.find("There is no catalogue at"), std::string::npos)
        << noCatalogue.err;
    std::ofstream(dir_ / "a-file") << "x";
    auto noLog = Publish({"--data-dir", (dir_ / "a-file").string(), "stats"});
    EXPECT_EQ(noLog.exit, 1);
    EXPECT_NE(noLog.err.find("Cannot read the event log"), std::string::npos) << noLog.err;
}

}  // namespace
}  // namespace kavlo
