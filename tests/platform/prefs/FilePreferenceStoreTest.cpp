#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FilePreferenceStore, KeepsIntegersAndTextsAcrossInstances) {
    test::TempDir dir;
    const auto file = dir / "prefs.json";
    {
        FilePreferenceStore prefs(file);
        EXPECT_EQ(prefs.GetInt("review"), 0);
        EXPECT_EQ(prefs.GetInt("review", 7), 7);
        EXPECT_EQ(prefs.GetString("userdata", "none"), "none");
        EXPECT_FALSE(prefs.HasKey("review"));
        prefs.SetInt("review", 1);
        prefs.SetString("userdata", "{\"a\":\"\xc3\xa9\\\"\"}");
        prefs.SetInt("Hscroll", -3);
    }
    FilePreferenceStore again(file);
    EXPECT_TRUE(again.HasKey("review"));
    EXPECT_EQ(again.GetInt("review"), 1);
    EXPECT_EQ(again.GetInt("Hscroll"), -3);
    EXPECT_EQ(again.GetString("userdata"), "{\"a\":\"\xc3\xa9\\\"\"}");
    // A key of the other kind reads as the default.
    EXPECT_EQ(again.GetInt("userdata", 5), 5);
    EXPECT_EQ(again.GetString("review", "d"), "d");
}

// The file is replaced by a rename on every write, so its inode tells whether it was written.
TEST(FilePreferenceStore, SettingTheValueAlreadyStoredWritesNothing) {
    test::TempDir dir;
    const auto file = dir / "prefs.json";
    FilePreferenceStore prefs(file);
    auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        return st.st_ino;
    };
    prefs.SetInt("isDefault", 1);
    prefs.SetString("bgColor", "AAAAgD8AAIA/AACAPwAAgD8=");
    const auto written = inode();
    prefs.SetInt("isDefault", 1);
    prefs.SetString("bgColor", "AAAAgD8AAIA/AACAPwAAgD8=");
    EXPECT_EQ(inode(), written) << "same values: no write";
    prefs.SetString("isDefault", "1");
    EXPECT_NE(inode(), written) << "the same text under another kind is a change";
    EXPECT_EQ(FilePreferenceStore(file).GetString("isDefault"), "1");
    const auto again = inode();
    prefs.SetString("bgColor", "AAAAAAAAAAAAAAAAAAAAgD8=");
    EXPECT_NE(inode(), again);
    EXPECT_EQ(FilePreferenceStore(file).GetString("bgColor"), "AAAAAAAAAAAAAAAAAAAAgD8=");
}

TEST(FilePreferenceStore, DeleteAllAndDeleteKeyAreStored) {
    test::TempDir dir;
    const auto file = dir / "prefs.json";
    {
        FilePreferenceStore prefs(file);
        prefs.SetInt("a", 1);
        prefs.SetInt("b", 2);
        prefs.DeleteKey("a");
    }
    {
        FilePreferenceStore prefs(file);
        EXPECT_FALSE(prefs.HasKey("a"));
        EXPECT_TRUE(prefs.HasKey("b"));
        prefs.DeleteAll();
    }
    FilePreferenceStore prefs(file);
    EXPECT_FALSE(prefs.HasKey("b"));
}

TEST(FilePreferenceStore, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty) {
    test::TempDir dir;
    const auto file = dir / "prefs.json";
    std::ofstream(file) << "{\"userdata\": \"half";
    LogRecorder log;
    FilePreferenceStore prefs(file);
    EXPECT_FALSE(prefs.HasKey("userdata"));
    ASSERT_EQ(log.Count(LogLevel::Error), 1u);
    bool aside = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("prefs.json.unreadable-", 0) == 0) {
            aside = true;
            EXPECT_EQ(ReadAll(entry.path()), "{\"userdata\": \"half");
            EXPECT_NE(log.Lines()[0].text.find(entry.path().string()), std::string::npos);
        }
    }
    EXPECT_TRUE(aside) << "the unreadable file is kept";
}

// Files that once kept the app from starting, or that no start should read whole: each is moved
// aside with the reason, and the next start is a clean one.
TEST(FilePreferenceStore, FilesBeyondTheLimitsAreMovedAsideWithTheReason) {
    struct Case {
        std::string name;
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"nested 200,000 deep",
         "{\"userdata\":" + std::string(200000, '[') + std::string(200000, ']') + "}",
         "neither a whole number nor a text"},
        {"a whole number beyond 32 bits", "{\"review\":4294967296}", "neither a whole number"},
        {"too large",
         "{\"userdata\":\"" + std::string(FilePreferenceStore::MaxFileBytes, 'x') + "\"}",
         "more than 67108864"},
        {"not an object", "[1]", "not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir / "prefs.json";
        std::ofstream(file, std::ios::binary) << c.text;
        {
            LogRecorder log;
            FilePreferenceStore prefs(file);
            EXPECT_FALSE(prefs.HasKey("userdata"));
            ASSERT_EQ(log.Count(LogLevel::Error), 1u);
            EXPECT_NE(log.Lines()[0].text.find(c.reason), std::string::npos) << log.Lines()[0].text;
            prefs.SetInt("review", 1);
        }
        EXPECT_FALSE(std::filesystem::exists(file) && ReadAll(file) == c.text);
        size_t aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            aside += entry.path().filename().string().rfind("prefs.json.unreadable-", 0) == 0 &&
                     std::filesystem::file_size(entry.path()) == c.text.size();
        EXPECT_EQ(aside, 1u) << "the file is kept aside whole";
        LogRecorder log;
        FilePreferenceStore again(file);
        EXPECT_EQ(again.GetInt("review"), 1);
        EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    }
}

// A writer killed with SIGKILL at any moment leaves a file that parses and holds a complete
// state: the counter and the text written with it always agree.
TEST(FilePreferenceStore, SurvivesAWriterKilledInTheMiddleOfAStreamOfWrites) {
    test::TempDir dir;
    const auto file = dir / "prefs.json";
    for (int round = 0; round < 5; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FilePreferenceStore prefs(file);
            for (int i = prefs.GetInt("counter");; ++i) {
                prefs.SetString("userdata",
                                std::string(1000 + (i % 5000), 'x') + std::to_string(i));
                prefs.SetInt("counter", i);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 17 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string text = ReadAll(file);
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        ASSERT_FALSE(doc.HasParseError()) << "torn file after round " << round;
        FilePreferenceStore prefs(file);
        const int counter = prefs.GetInt("counter", -1);
        const std::string data = prefs.GetString("userdata");
        if (counter >= 0) {
            // The text is written before the counter, so it is the counter's or the next one's.
            const bool matches =
                data == std::string(1000 + (counter % 5000), 'x') + std::to_string(counter) ||
                data ==
                    std::string(1000 + ((counter + 1) % 5000), 'x') + std::to_string(counter + 1);
            EXPECT_TRUE(matches) << "counter " << counter;
        }
    }
}

}  // namespace
}  // namespace kavlo
