#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
        EXPECT_TRUE(prefs.Flush());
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

// A writer killed with SIGKILL at any moment leaves a file that parses and, with its journal, a
// complete state: the counter and the text written with it always agree.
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

        // The first changes may still be only in the journal.
        if (std::filesystem::exists(file)) {
            const std::string text = ReadAll(file);
            rapidjson::Document doc;
            doc.Parse(text.c_str(), text.size());
            ASSERT_FALSE(doc.HasParseError()) << "torn file after round " << round;
        }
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

// A change is in the journal when its setter returns: a process killed right after, before the
// file is rewritten, loses none of them, and they come back in the order they were made.
TEST(FilePreferenceStore, AChangeThatReturnedSurvivesAKillInItsOrder) {
    test::TempDir dir;
    const auto file = dir / "prefs.json";
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(acks[0]);
        FilePreferenceStore prefs(file);
        for (int i = 1;; ++i) {
            prefs.SetString("text", "value " + std::to_string(i));
            prefs.DeleteKey("gone");
            prefs.SetInt("counter", i);
            prefs.AppendPatch("profile", "patch " + std::to_string(i));
            if (write(acks[1], &i, sizeof i) != sizeof i) _exit(1);
        }
    }
    close(acks[1]);
    int last = 0;
    for (int i = 0; i < 40; ++i) ASSERT_EQ(read(acks[0], &last, sizeof last), sizeof last);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(acks[0]);

    FilePreferenceStore prefs(file);
    const int counter = prefs.GetInt("counter");
    EXPECT_GE(counter, last);
    EXPECT_FALSE(prefs.HasKey("gone"));
    // The text is set before the counter, the patch after it.
    const std::string text = prefs.GetString("text");
    EXPECT_TRUE(text == "value " + std::to_string(counter) ||
                text == "value " + std::to_string(counter + 1))
        << text << " with counter " << counter;
    const auto patched = prefs.GetPatched("profile");
    ASSERT_GE(patched.patches.size(), static_cast<size_t>(counter - 1));
    for (size_t i = 0; i < patched.patches.size(); ++i)
        ASSERT_EQ(patched.patches[i], "patch " + std::to_string(i + 1));
}

TEST(FilePreferenceStore, PatchesWaitUntilFoldedAndASetDropsThem) {
    test::TempDir dir;
    const auto file = dir / "prefs.json";
    {
        FilePreferenceStore prefs(file);
        prefs.SetString("profile", "base");
        prefs.AppendPatch("profile", "+a");
        prefs.AppendPatch("profile", "+b");
        EXPECT_FALSE(prefs.Flush()) << "the file cannot be rewritten while patches wait";
    }
    {
        FilePreferenceStore prefs(file);
        auto patched = prefs.GetPatched("profile");
        EXPECT_EQ(patched.text, "base");
        EXPECT_EQ(patched.patches, (std::vector<std::string>{"+a", "+b"}));
        const uint64_t late = prefs.AppendPatch("profile", "+c");
        EXPECT_GT(late, patched.through);
        // Folding the first two leaves the third waiting.
        EXPECT_TRUE(prefs.FoldPatches("profile", "base+a+b", patched.through));
        patched = prefs.GetPatched("profile");
        EXPECT_EQ(patched.text, "base+a+b");
        EXPECT_EQ(patched.patches, std::vector<std::string>{"+c"});
        EXPECT_TRUE(prefs.FoldPatches("profile", "base+a+b+c", patched.through));
        EXPECT_TRUE(prefs.Flush());
    }
    // Only the next journal file, made ready and empty, is left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().find(".journal.") == std::string::npos) continue;
        EXPECT_EQ(std::filesystem::file_size(entry.path()), 0u)
            << entry.path() << " holds records after the file was rewritten";
    }
    FilePreferenceStore prefs(file);
    auto patched = prefs.GetPatched("profile");
    EXPECT_EQ(patched.text, "base+a+b+c");
    EXPECT_TRUE(patched.patches.empty());
    EXPECT_FALSE(prefs.HasKey(FilePreferenceStore::JournalKey));

    prefs.AppendPatch("profile", "+d");
    const uint64_t before = prefs.GetPatched("profile").through;
    prefs.SetString("profile", "replaced");
    EXPECT_TRUE(prefs.GetPatched("profile").patches.empty());
    EXPECT_FALSE(prefs.FoldPatches("profile", "base+a+b+c+d", before))
        << "a fold made before the set would undo it";
    EXPECT_EQ(prefs.GetString("profile"), "replaced");
    prefs.AppendPatch("profile", "+e");
    prefs.DeleteAll();
    EXPECT_FALSE(
        prefs.FoldPatches("profile", "replaced+e", prefs.GetPatched("profile").through - 1));
    EXPECT_FALSE(prefs.HasKey("profile"));
}

// A crash in the middle of appending leaves the journal's last line cut short: the records
// before it count, the cut one does not.
TEST(FilePreferenceStore, ACutLastJournalRecordIsIgnored) {
    test::TempDir dir;
    const auto file = dir / "prefs.json";
    {
        std::ofstream journal(dir / "prefs.json.journal.3", std::ios::binary);
        journal << PreferenceJournal::Encode({PreferenceJournal::Record::Kind::Int, "a", 1, {}})
                << PreferenceJournal::Encode(
                       {PreferenceJournal::Record::Kind::Text, "b", 0, "x\ny"})
                << "[\"i\",\"c\",";
    }
    FilePreferenceStore prefs(file);
    EXPECT_EQ(prefs.GetInt("a"), 1);
    EXPECT_EQ(prefs.GetString("b"), "x\ny");
    EXPECT_FALSE(prefs.HasKey("c"));
    prefs.SetInt("c", 3);
    ASSERT_TRUE(prefs.Flush());
    EXPECT_EQ(FilePreferenceStore(file).GetInt("c"), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "prefs.json.journal.3"));
}

// A second store opened on the file while the first one's thread rewrites it and drops the
// journal files it now holds (a reader beside the app, as the tests' own profile reads are)
// sees every change that had returned before it opened.
TEST(FilePreferenceStore, AReaderBesideAWritingStoreSeesEveryChangeThatReturned) {
    test::TempDir dir;
    const auto file = dir / "prefs.json";
    FilePreferenceStore writer(file);
    // A large file widens the time between reading the file and reading the journal.
    writer.SetString("userdata", std::string(1 << 20, 'x'));
    std::atomic<int> returned{0};
    std::atomic<bool> stop{false};
    // Each change a key of its own: a journal file missed is a key missing, whatever came after.
    std::thread writes([&] {
        for (int n = 1; !stop; ++n) {
            writer.SetInt("key" + std::to_string(n), n);
            returned = n;
        }
    });
    int missed = 0;
    for (int i = 0; i < 200; ++i) {
        const int before = returned;
        FilePreferenceStore reader(file);
        for (int n = 1; n <= before; ++n)
            if (!reader.HasKey("key" + std::to_string(n))) {
                ++missed;
                break;
            }
    }
    stop = true;
    writes.join();
    EXPECT_EQ(missed, 0) << "readers that missed changes which had returned";
}

}  // namespace
}  // namespace kavlo
