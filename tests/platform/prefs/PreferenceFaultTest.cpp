// The preference store on a device that refuses its file calls: each failure reaches the caller,
// nothing acknowledged is lost once the device takes writes again, and the journal files stay
// few however long the failure lasts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "support/FaultyPreferenceFiles.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

using test::FaultyFiles;

size_t JournalFiles(const fs::path& folder) {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        n += entry.path().filename().string().rfind("prefs.json.journal.", 0) == 0;
    return n;
}

TEST(PreferenceFaults, EveryFailureReachesTheCallerAndNothingAcknowledgedIsLost) {
    using Call = FaultyFiles::Call;
    using Code = PreferenceResult::Code;
    const struct Case {
        const char* what;
        Call call;
        int error;
        // Which changes the journal cannot take (the setter then says so).
        enum { All, None, InANewFile } refused;
    } cases[] = {
        {"ENOSPC on append", Call::Write, ENOSPC, Case::All},
        {"EIO on append", Call::Write, EIO, Case::All},
        {"ENOSPC on flush", Call::Sync, ENOSPC, Case::All},
        {"EIO on flush", Call::Sync, EIO, Case::All},
        // The journal takes every change; only the rewrite of the file fails.
        {"ENOSPC on rename", Call::Rename, ENOSPC, Case::None},
        {"EIO on rename", Call::Rename, EIO, Case::None},
        // The rewritten file cannot be made durable, nor a new journal file: changes go to the
        // journal file already made until the rewrite's rotation makes another.
        {"ENOSPC on directory sync", Call::SyncFolder, ENOSPC, Case::InANewFile},
        {"EIO on directory sync", Call::SyncFolder, EIO, Case::InANewFile},
    };
    LogRecorder quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path file = dir / "prefs.json";
        FaultyFiles files(c.call, c.error);
        std::mutex heardMutex;
        std::vector<PreferenceResult> heard;
        {
            FilePreferenceStore store(file, files);
            store.OnUnsavedChanged([&](const PreferenceResult& r) {
                std::lock_guard lock(heardMutex);
                heard.push_back(r);
            });
            EXPECT_TRUE(store.SetInt("before", 1).Stored());
            ASSERT_TRUE(store.Flush());

            files.failing = true;
            const Code expected = c.error == ENOSPC ? Code::DiskFull : Code::Failed;
            size_t refused = 0;
            for (int i = 0; i < 300; ++i) {
                const PreferenceResult r = store.SetString("k", "v" + std::to_string(i));
                if (!r.Stored()) {
                    ++refused;
                    EXPECT_EQ(r.code, expected) << r.message;
                    EXPECT_FALSE(r.message.empty());
                }
            }
            const bool someRefused = refused != 0;
            if (c.refused == Case::All) {
                EXPECT_EQ(refused, 300u);
            }
            if (c.refused == Case::None) {
                EXPECT_EQ(refused, 0u);
            }
            if (someRefused) {
                EXPECT_EQ(store.Unsaved().code, expected);
            } else {
                EXPECT_TRUE(store.Unsaved().Stored()) << "the journal holds every change";
            }
            EXPECT_FALSE(store.Flush()) << "the file cannot be rewritten";
            EXPECT_EQ(store.GetString("k"), "v299") << "held in memory";
            EXPECT_LE(JournalFiles(dir.path()), 3u);

            files.failing = false;  // space returns
            EXPECT_TRUE(store.Flush());
            EXPECT_TRUE(store.Unsaved().Stored());
            EXPECT_LE(JournalFiles(dir.path()), 2u);
            std::lock_guard lock(heardMutex);
            if (someRefused) {
                ASSERT_GE(heard.size(), 2u);
                EXPECT_EQ(heard.front().code, expected);
                EXPECT_TRUE(heard.back().Stored()) << "told that it is stored again";
            } else {
                EXPECT_TRUE(heard.empty());
            }
        }
        FilePreferenceStore reopened(file);
        EXPECT_EQ(reopened.GetInt("before"), 1);
        EXPECT_EQ(reopened.GetString("k"), "v299");
    }
}

// A change the journal refused, and the store then killed before the disk took writes again:
// the changes acknowledged before it are there, the refused one is not (it was reported).
TEST(PreferenceFaults, AKillWhileAChangeIsHeldKeepsWhatWasAcknowledged) {
    test::TempDir dir;
    const fs::path file = dir / "prefs.json";
    LogRecorder quiet;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FaultyFiles files(FaultyFiles::Call::Write, ENOSPC);
        FilePreferenceStore store(file, files);
        bool ok = store.SetInt("kept", 7).Stored();
        files.failing = true;
        ok = ok && !store.SetInt("refused", 8).Stored();
        _exit(ok ? 0 : 1);  // no destructor: as if killed
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    FilePreferenceStore reopened(file);
    EXPECT_EQ(reopened.GetInt("kept"), 7);
    EXPECT_FALSE(reopened.HasKey("refused"));
}

// Rewrites that a kill cut short leave "prefs.json.tmp.<pid>": a dead process's is removed when
// the store starts; a live one's (another store of the file at work) is left alone.
TEST(PreferenceFaults, TemporaryFilesOfProcessesThatAreGoneAreRemovedAtStart) {
    test::TempDir dir;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const fs::path stale = dir / ("prefs.json.tmp." + std::to_string(gone));
    const fs::path live = dir / ("prefs.json.tmp." + std::to_string(getppid()));
    const fs::path other = dir / "other.json.tmp.1";
    for (const fs::path& p : {stale, live, other}) std::ofstream(p) << "{";
    LogRecorder log;
    FilePreferenceStore store(dir / "prefs.json");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace kavlo
