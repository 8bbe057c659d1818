// Large texts kept in files of their own beside the preference file: read back as they were
// stored, moved out of an older file that held them inline, and never lost to a kill in the
// middle of that move.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "support/FaultyPreferenceFiles.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so comparisons with a stored text are byte for byte. A file that cannot be
// opened gives an empty string.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A profile-like text with what JSON must escape in it (quotes, backslashes, a newline, UTF-8).
std::string LargeText(char tag) {
    std::string text = "{\"stories\":[";
    // The loop ends once the text is at least 1000 bytes longer than OwnFileBytes, so it is
    // clearly on the own-file side of that limit. The tag goes into each id and is one character,
    // so LargeText('a') and LargeText('b') have the same length and differ only there.
    for (int i = 0; text.size() < FilePreferenceStore::OwnFileBytes + 1000; ++i)
        text += std::string(i ? "," : "") + "{\"id\":\"s" + std::to_string(i) + tag +
                "\",\"t\":\"\\\"caf\xc3\xa9\\\\\\n\"}";
    return text + "]}";
}

// The members of the preference file itself.
std::map<std::string, std::string> Members(const fs::path& file) {
    const std::string text = ReadAll(file);
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    std::map<std::string, std::string> members;
    // A missing, empty or malformed file leaves the document null and gives an empty map, so a
    // later at() on it throws and fails the test.
    if (!doc.IsObject()) return members;
    // Numbers are read with GetInt64, so this serves files that hold only strings and integers; 2
    // comes back as "2".
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
        members[it->name.GetString()] =
            it->value.IsString() ? it->value.GetString() : std::to_string(it->value.GetInt64());
    return members;
}

// The order of a directory listing is unspecified, so callers compare a list only where one name
// is expected, and otherwise look at its size or go through it.
std::vector<std::string> ValueFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("prefs.json.value.", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// The file an older version wrote: the large text inline, as an escaped JSON string.
void WriteInlineFile(const fs::path& file, const std::string& large) {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    writer.StartObject();
    writer.Key("review");
    writer.Int(2);
    writer.Key("userdata");
    writer.String(large.c_str(), static_cast<rapidjson::SizeType>(large.size()));
    writer.EndObject();
    // The escaped JSON holds no zero byte, so writing it as a C string loses nothing. The
    // temporary stream closes at the end of the statement, before a store opens the file.
    std::ofstream(file, std::ios::binary) << out.GetString();
}

TEST(PreferenceValueFiles, AnInlineTextMovesToItsOwnFileAndIsWrittenAgainOnlyWhenItChanges) {
    test::TempDir dir;
    const fs::path file = dir / "prefs.json";
    const std::string large = LargeText('a');
    WriteInlineFile(file, large);
    std::string firstName;
    {
        FilePreferenceStore store(file);
        EXPECT_EQ(store.GetString("userdata"), large) << "an older file still loads";
        EXPECT_EQ(store.GetInt("review"), 2);
        store.SetString("small", "kept inline");
        ASSERT_TRUE(store.Flush());
        const auto members = Members(file);
        EXPECT_EQ(members.count("userdata"), 0u) << "the file no longer holds the text";
        EXPECT_EQ(members.at("small"), "kept inline");
        // The member "#file:userdata" holds a bare file name, relative to the preference file's
        // folder, and exactly one value file with that name exists.
        ASSERT_EQ(ValueFiles(dir.path()), std::vector<std::string>{members.at("#file:userdata")});
        firstName = members.at("#file:userdata");
        EXPECT_EQ(ReadAll(dir / firstName), large) << "its bytes are the text, unescaped";

        // Another preference changes, so the file has something new to take; the same name in it
        // afterwards shows that the text's own file was reused.
        store.SetInt("review", 3);
        ASSERT_TRUE(store.Flush());
        EXPECT_EQ(Members(file).at("#file:userdata"), firstName) << "unchanged: not rewritten";
    }
    // As long as the first text, so length alone would not tell the two apart.
    const std::string changed = LargeText('b');
    {
        FilePreferenceStore store(file);
        EXPECT_EQ(store.GetString("userdata"), large);
        EXPECT_EQ(store.GetInt("review"), 3);
        store.SetString("userdata", changed);
        ASSERT_TRUE(store.Flush());
        const auto names = ValueFiles(dir.path());
        ASSERT_EQ(names.size(), 1u) << "the old text's file is deleted";
        EXPECT_NE(names[0], firstName);
        EXPECT_EQ(Members(file).at("#file:userdata"), names[0]);
    }
    {
        FilePreferenceStore store(file);
        EXPECT_EQ(store.GetString("userdata"), changed);
        store.DeleteKey("userdata");
        ASSERT_TRUE(store.Flush());
        EXPECT_TRUE(ValueFiles(dir.path()).empty());
    }
    FilePreferenceStore reopened(file);
    EXPECT_FALSE(reopened.HasKey("userdata"));
    EXPECT_EQ(reopened.GetString("small"), "kept inline");
}

// The real calls, ending the process (as a kill would) at one step of the rewrite of the file.
class KilledFiles : public PreferenceFiles {
  public:
    enum class At { ReplacingTheFile, FlushingItsReplacement };
    KilledFiles(fs::path file, At at) : file_(std::move(file)), at_(at) {}
    int Rename(const fs::path& from, const fs::path& to) override {
        // Renames to any other target go through, so only the replacement of the preference file
        // itself counts as the step to die at.
        if (to != file_) return PreferenceFiles::Rename(from, to);
        // Ends before the real rename: the preference file on disk is still the old one, with the
        // text inline.
        if (at_ == At::ReplacingTheFile) _exit(0);
        replaced_ = true;
        return PreferenceFiles::Rename(from, to);
    }
    int SyncFolder(const fs::path& folder) override {
        // Folder flushes before the rename pass through; the first one after it ends the process,
        // with the new file already in place under its name.
        if (replaced_) _exit(0);
        return PreferenceFiles::SyncFolder(folder);
    }

  private:
    fs::path file_;
    At at_;
    bool replaced_ = false;
};

TEST(PreferenceValueFiles, AKillDuringTheMoveLosesNothingAndLeavesNoStrayFile) {
    const struct Case {
        const char* what;
        KilledFiles::At at;
    } cases[] = {
        {"killed with the text's file written, before the file names it",
         KilledFiles::At::ReplacingTheFile},
        {"killed once the file names it, before the old text is deleted",
         KilledFiles::At::FlushingItsReplacement},
    };
    LogRecorder quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path file = dir / "prefs.json";
        const std::string large = LargeText('a');
        WriteInlineFile(file, large);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KilledFiles files(file, c.at);
            FilePreferenceStore store(file, files);
            store.SetInt("review", 5);
            store.Flush();
            _exit(1);  // the rewrite was not reached
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Status 0 can come only from KilledFiles, so it proves that the chosen step was reached.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(ValueFiles(dir.path()).size(), 1u) << "the text's file was written";

        {
            FilePreferenceStore store(file);
            EXPECT_EQ(store.GetString("userdata"), large);
            // When the replacement never happened, the file still says 2, so 5 can come only from
            // the journal.
            EXPECT_EQ(store.GetInt("review"), 5) << "from the journal";
            const auto members = Members(file);
            const auto names = ValueFiles(dir.path());
            // Which branch runs depends on how far the child got: before the rename the text is
            // still inline and the written value file belongs to nobody; after it the file names
            // the value file, which must stay.
            if (members.count("#file:userdata")) {
                EXPECT_EQ(names, std::vector<std::string>{members.at("#file:userdata")});
            } else {
                EXPECT_TRUE(names.empty()) << "the file no one names is removed at start";
            }
            // One more change and flush completes the move that was cut short, so a single value
            // file is left in both cases.
            store.SetInt("review", 6);
            ASSERT_TRUE(store.Flush());
        }
        FilePreferenceStore reopened(file);
        EXPECT_EQ(reopened.GetString("userdata"), large);
        EXPECT_EQ(ValueFiles(dir.path()).size(), 1u);
    }
}

// A rewrite that keeps failing writes the text's file once, and a store reading the file then
// finds everything.
TEST(PreferenceValueFiles, RewritesThatFailAddNoValueFiles) {
    test::TempDir dir;
    const fs::path file = dir / "prefs.json";
    LogRecorder quiet;
    test::FaultyFiles files(test::FaultyFiles::Call::SyncFolder, EIO);
    const std::string large = LargeText('a');
    {
        FilePreferenceStore store(file, files);
        files.failing = true;
        store.SetString("userdata", large);
        for (int i = 0; i < 5; ++i) {
            store.SetInt("n", i);
            EXPECT_FALSE(store.Flush());
        }
        // Five rewrites have failed by now; a new value file for each attempt would leave five
        // here.
        EXPECT_LE(ValueFiles(dir.path()).size(), 1u);
        files.failing = false;
        ASSERT_TRUE(store.Flush());
        EXPECT_EQ(ValueFiles(dir.path()).size(), 1u);
    }
    FilePreferenceStore reopened(file);
    EXPECT_EQ(reopened.GetString("userdata"), large);
    EXPECT_EQ(reopened.GetInt("n"), 4);
}

// A value file that is gone loses its preference only; the others load.
TEST(PreferenceValueFiles, AMissingValueFileLosesOnlyItsPreference) {
    test::TempDir dir;
    const fs::path file = dir / "prefs.json";
    {
        FilePreferenceStore store(file);
        store.SetString("userdata", LargeText('a'));
        store.SetInt("review", 1);
        ASSERT_TRUE(store.Flush());
    }
    for (const std::string& name : ValueFiles(dir.path())) fs::remove(dir / name);
    // Has to exist before the store is opened, so that it catches what loading logs.
    LogRecorder log;
    FilePreferenceStore store(file);
    EXPECT_FALSE(store.HasKey("userdata"));
    EXPECT_EQ(store.GetInt("review"), 1);
    EXPECT_TRUE(log.Contains("The preference userdata could not be read"));
}

}  // namespace
}  // namespace kavlo
