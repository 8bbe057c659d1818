// Two and three devices of one reader changing their profiles at the same time, each exchanging
// its copy with a real kavlo-server over PostgreSQL the way the sync does: read, merge, write
// with If-Match, and on 412 read, merge and write again. No change is lost and the devices end
// with the same text.
#include <gtest/gtest.h>

#include <optional>

#include "app/classes/ProfileMerge.h"
#include "app/classes/ReaderDocument.h"
#include "app/classes/User.h"
#include "platform/log/Log.h"
#include "platform/net/ServiceClient.h"
#include "platform/readers/ServiceReaderDocuments.h"
#include "platform/tasks/TaskSystem.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

ReaderAnswer Await(TaskSystem& tasks, const std::function<void(ReaderDocuments::Done)>& call) {
    std::optional<ReaderAnswer> got;
    call([&](const ReaderAnswer& answer) { got = answer; });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!got && std::chrono::steady_clock::now() < deadline) {
        tasks.WaitForActivity(5ms);
        tasks.DrainMain();
    }
    EXPECT_TRUE(got.has_value()) << "no answer";
    return got.value_or(ReaderAnswer{});
}

struct Device {
    TaskSystem& tasks;
    ServiceReaderDocuments readers;
    ReaderCredentials reader;
    User local;
    std::string version;  // of the document last read or written
    int conflicts = 0;

    Device(TaskSystem& t, int port)
        : tasks(t), readers(std::make_unique<ServiceClient>(Options(port)), t) {}
    static ServiceClient::Options Options(int port) {
        ServiceClient::Options options;
        options.baseUrl = "http://127.0.0.1:" + std::to_string(port);
        return options;
    }

    // Reads the service's copy and merges it in; the text to write, or "" when the service
    // holds this device's copy already.
    std::string ReadAndMerge() {
        const ReaderAnswer read =
            Await(tasks, [&](auto done) { readers.Read(reader, std::move(done)); });
        EXPECT_TRUE(read.Ok() || read.status == ReaderAnswer::Status::NotFound) << read.message;
        version = read.version;
        if (read.Ok()) local = ProfileMerge::Merge(local, *ReaderDocument::Read(read.body));
        const std::string mine = ReaderDocument::Write(local);
        return read.Ok() && mine == read.body ? "" : mine;
    }
    // Writes over the version read; false on 412.
    bool Write(const std::string& text) {
        const ReaderAnswer written = Await(tasks, [&](auto done) {
            readers.Write(
                reader, version, [text] { return text; }, std::move(done));
        });
        if (written.Ok()) {
            version = written.version;
            return true;
        }
        EXPECT_EQ(written.status, ReaderAnswer::Status::Conflict) << written.message;
        ++conflicts;
        return false;
    }
    // Reads, merges and writes until the service holds this device's merge.
    void Exchange() {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const std::string text = ReadAndMerge();
            if (text.empty() || Write(text)) return;
        }
        ADD_FAILURE() << "no write went through";
    }
};

struct Devices {
    TaskSystem tasks{2};
    std::vector<std::unique_ptr<Device>> all;

    Devices(int port, int count) {
        for (int i = 0; i < count; ++i) all.push_back(std::make_unique<Device>(tasks, port));
        Device& first = *all[0];
        const ReaderAnswer made =
            Await(tasks, [&](auto done) { first.readers.Register(std::move(done)); });
        first.reader = made.credentials;
        for (int i = 1; i < count; ++i) {
            const ReaderAnswer code = Await(tasks, [&](auto done) {
                first.readers.CreatePairingCode(first.reader, std::move(done));
            });
            const ReaderAnswer paired = Await(tasks, [&](auto done) {
                all[i]->readers.RedeemPairingCode(code.body, std::move(done));
            });
            all[i]->reader = paired.credentials;
        }
    }
    Device& operator[](size_t i) { return *all[i]; }
};

TEST(SyncDevices, ConcurrentChangesOnTwoAndThreeDevicesAreAllKeptAndEndIdentical) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    LogRecorder quiet;  // the profiles here are stored on no device
    for (int count : {2, 3}) {
        SCOPED_TRACE(count);
        Devices devices(server.port(), count);
        // Each device reads its own story and likes it, all before any exchange; the first also
        // finished an episode that the others still know in an older, shorter printing.
        for (int i = 0; i < count; ++i) {
            const std::string story = "s" + std::to_string(i);
            devices[i].local.SaveProgress(story, "e1", 3 + i, 10);
            devices[i].local.AddToWishList(story);
        }
        devices[0].local.SaveProgress("shared", "e1", 5, 6);
        for (int i = 1; i < count; ++i) devices[i].local.SaveProgress("shared", "e1", 30, 40);

        // All read, then all write: every write but the first names a version that has moved
        // on and is refused; those devices merge again and write.
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) texts.push_back(devices[i].ReadAndMerge());
        int written = 0;
        for (int i = 0; i < count; ++i) written += devices[i].Write(texts[i]);
        EXPECT_EQ(written, 1);
        for (int i = 0; i < count; ++i) devices[i].Exchange();
        for (int i = 0; i < count - 1; ++i) devices[i].Exchange();  // picks up the later ones

        const std::string text = ReaderDocument::Write(devices[0].local);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(ReaderDocument::Write(devices[i].local), text) << "device " << i;
            for (int j = 0; j < count; ++j) {
                const std::string story = "s" + std::to_string(j);
                EXPECT_EQ(devices[i].local.GetPage(story, "e1"), 3 + j) << i << " " << story;
                EXPECT_TRUE(devices[i].local.IsInWishList(story)) << i << " " << story;
            }
            EXPECT_EQ(devices[i].local.GetEpisodeProgress("shared", "e1"), 1.0f)
                << "finished stays finished";
        }
    }
}

// A device offline for a week with its clock a day ahead comes back: its progress and the
// others' both stay where they were read to, whichever clock says what.
TEST(SyncDevices, ADeviceBackFromAWeekOfflineWithItsClockAheadMovesNothingBack) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    LogRecorder quiet;
    Devices devices(server.port(), 2);
    Device& home = devices[0];
    Device& away = devices[1];
    home.local.SaveProgress("s", "e1", 2, 10);
    home.Exchange();
    away.Exchange();
    // Away, with the clock a day ahead, reads e1 a little further and e2 a little.
    away.local.SaveProgress("s", "e1", 4, 10);
    away.local.SaveProgress("s", "e2", 1, 10);
    away.local.changes.NoteRead("s", Timestamp{Timestamp::Now().seconds + 86400, 0});
    // Meanwhile at home the reader goes far further in e1, and reads another story.
    home.local.SaveProgress("s", "e1", 9, 10);
    home.local.SaveProgress("t", "e1", 5, 10);
    home.Exchange();
    away.Exchange();
    home.Exchange();
    for (Device* d : {&home, &away}) {
        EXPECT_EQ(d->local.GetPage("s", "e1"), 9);
        EXPECT_EQ(d->local.GetPage("s", "e2"), 1);
        EXPECT_EQ(d->local.GetPage("t", "e1"), 5);
    }
    EXPECT_EQ(ReaderDocument::Write(home.local), ReaderDocument::Write(away.local));
}

// Bookmarks added and removed on two devices at once, a device taking away the other's too: after
// the exchanges every change is kept, and both hold the same bookmarks and the same text.
TEST(SyncDevices, BookmarksAddedAndRemovedOnTwoDevicesAtOnceAreAllKept) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    LogRecorder quiet;
    Devices devices(server.port(), 2);
    Device& a = devices[0];
    Device& b = devices[1];
    const auto mark = [](int page) { return ProfileChanges::BookmarkKey("s", "e1", page); };
    const auto set = [&](Device& d, int page, bool on) {
        d.local.changes.NoteBookmark(mark(page), on, Timestamp::Now());
    };
    set(a, 1, true);
    set(a, 2, true);
    set(b, 10, true);
    a.Exchange();
    b.Exchange();
    a.Exchange();
    for (Device* d : {&a, &b})
        for (int page : {1, 2, 10}) EXPECT_TRUE(d->local.changes.HasBookmark(mark(page))) << page;

    // At once: A takes 1 away and adds 3; B takes 10 and A's 2 away and adds 11.
    set(a, 1, false);
    set(a, 3, true);
    set(b, 10, false);
    set(b, 2, false);
    set(b, 11, true);
    const std::string textA = a.ReadAndMerge(), textB = b.ReadAndMerge();
    EXPECT_EQ(a.Write(textA) + b.Write(textB), 1) << "the second write names an old version";
    a.Exchange();
    b.Exchange();
    a.Exchange();
    for (Device* d : {&a, &b}) {
        std::vector<int> kept;
        for (int page : {1, 2, 3, 10, 11})
            if (d->local.changes.HasBookmark(mark(page))) kept.push_back(page);
        EXPECT_EQ(kept, (std::vector<int>{3, 11}));
    }
    EXPECT_EQ(ReaderDocument::Write(a.local), ReaderDocument::Write(b.local));
}

}  // namespace
}  // namespace kavlo
