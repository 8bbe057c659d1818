// One reader's highlights on two devices at once: two runs of the app headless in
// one process, each in its own data folder, syncing through a real kavlo-server over PostgreSQL.
#include <gtest/gtest.h>

#include "ReadingRun.h"
#include "app/classes/MarkBook.h"
#include "app/classes/ReaderDocument.h"
#include "app/managers/SyncManager.h"
#include "platform/net/ServiceClient.h"
#include "platform/readers/ServiceReaderDocuments.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;
using test::ReadingRun;

struct MarksDevice {
    std::unique_ptr<ReadingRun> run = std::make_unique<ReadingRun>();
    std::unique_ptr<ServiceReaderDocuments> readers;

    explicit MarksDevice(int port) {
        ServiceClient::Options options;
        options.baseUrl = "http://127.0.0.1:" + std::to_string(port);
        readers = std::make_unique<ServiceReaderDocuments>(std::make_unique<ServiceClient>(options),
                                                           run->p.tasks);
        run->p.services.readers = readers.get();
        run->catalogue.Story("s1", 2);
        run->Start();
        sync().writeDelaySeconds = 0.3f;
        sync().retrySeconds = 0.2f;
    }
    ~MarksDevice() { run.reset(); }  // before the reader documents it uses
    SyncManager& sync() { return *run->app.syncManager; }
    MarkBook& marks() { return MarkBook::Of(run->p.scene->context()); }
    std::set<std::string> Ids() {
        std::set<std::string> ids;
        for (const auto& [id, entry] : marks().Current().entries()) ids.insert(id);
        return ids;
    }
};

// Both devices run side by side, a frame each, until `done`.
template <typename Done>
bool Both(MarksDevice& a, MarksDevice& b, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        a.run->Seconds(0.05f);
        b.run->Seconds(0.05f);
        a.run->p.tasks.WaitForActivity(1ms);
        b.run->p.tasks.WaitForActivity(1ms);
    }
    return done();
}

bool Idle(MarksDevice& d) { return !d.sync().WritePending(); }

// One pull each (the first pulls again: the second's pull may have written what it lacked), each
// waited for until no write of either is pending.
void ExchangeOnce(MarksDevice& first, MarksDevice& second) {
    for (MarksDevice* d : {&first, &second, &first}) {
        const int pulls = d->sync().pulls;
        d->sync().Pull();
        ASSERT_TRUE(Both(first, second,
                         [&] { return d->sync().pulls > pulls && Idle(first) && Idle(second); }));
    }
}

TEST(MarksSync, HighlightsAddedAndRemovedOnTwoDevicesAtOnceAreAllKeptAndConverge) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    MarksDevice first(server.port());
    MarksDevice second(server.port());
    ASSERT_TRUE(Both(first, second, [&] {
        return !first.sync().credentials().Empty() && Idle(first) && Idle(second) &&
               first.sync().pulls + first.sync().writes > 0;
    }));
    std::string code;
    first.sync().CreatePairingCode([&](const std::string& c, const std::string&) { code = c; });
    ASSERT_TRUE(Both(first, second, [&] { return !code.empty(); }));
    std::optional<bool> linked;
    second.sync().EnterCode(code, [&](bool ok, const std::string&) { linked = ok; });
    ASSERT_TRUE(Both(first, second, [&] { return linked.has_value(); }));
    ASSERT_TRUE(*linked);

    // Marks both devices hold before the concurrent round.
    const std::string shared1 = first.marks().AddHighlight("s1", "s1-e1", 2, "first words", {}, "");
    const std::string shared2 = second.marks().AddHighlight("s1", "s1-e2", 0, "a passage",
                                                            {{1, 2, 3, 2, 1, 4, 3, 4}}, "a note");
    const auto exchanged = [&] {
        return Idle(first) && Idle(second) && first.Ids() == second.Ids() &&
               first.Ids().size() == 2;
    };
    ExchangeOnce(first, second);
    ASSERT_TRUE(Both(first, second, exchanged))
        << first.marks().Current().ToJson() << "\n"
        << second.marks().Current().ToJson() << " " << first.sync().writes << "/"
        << second.sync().writes << " " << first.sync().refusals << second.sync().refusals;

    // At once: each adds marks and removes one it got from the other; the second also adds and
    // removes a mark of its own before any write, and the first removes a mark the second also
    // removes.
    const int written[2] = {first.sync().writes, second.sync().writes};
    const std::string a1 = first.marks().AddHighlight("s1", "s1-e1", 5, "a line", {}, "why");
    const std::string a2 = first.marks().AddHighlight("s1", "s1-e1", 5, "wolves", {}, "");
    EXPECT_TRUE(first.marks().Remove(shared2));
    const std::string b1 = second.marks().AddHighlight("s1", "s1-e2", 1, "b one", {}, "");
    const std::string b2 = second.marks().AddHighlight("s1", "s1-e2", 3, "b two", {}, "");
    EXPECT_TRUE(second.marks().Remove(b2));
    EXPECT_TRUE(second.marks().Remove(shared1));
    EXPECT_TRUE(second.marks().Remove(shared2));
    ASSERT_TRUE(Both(first, second, [&] {
        return first.sync().writes > written[0] && second.sync().writes > written[1] &&
               Idle(first) && Idle(second);
    }));
    ExchangeOnce(first, second);
    const std::set<std::string> expected{a1, a2, b1};
    EXPECT_EQ(first.Ids(), expected);
    EXPECT_EQ(second.Ids(), expected);
    EXPECT_GT(first.sync().conflicts + second.sync().conflicts, 0)
        << "one device met the other's write first";
    EXPECT_EQ(first.marks().Current().ToJson(true), second.marks().Current().ToJson(true));
    for (MarksDevice* d : {&first, &second}) {
        EXPECT_TRUE(d->marks().Current().removals().empty()) << "every removal is on the service";
        // Kept on the device under their own key; the stored profile holds none of them.
        const auto stored =
            ReadingMarks::FromJson(d->run->p.prefs->GetString(ReadingMarks::PrefsKey));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, d->marks().Current());
        EXPECT_EQ(d->run->p.prefs->GetString("userdata").find("readingMarks"), std::string::npos);
    }
}

}  // namespace
}  // namespace kavlo
