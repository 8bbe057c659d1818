// The reader's marks as a value: their merge with the service's copy, the stored and service
// forms, and devices syncing through a versioned copy in random interleavings.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/classes/ReaderDocument.h"
#include "app/classes/ReadingMarks.h"
#include "platform/docstore/Value.h"

namespace kavlo {
namespace {

ReadingMark Bookmark(const std::string& id, int page = 1) {
    ReadingMark m;
    m.id = id;
    m.storyId = "s1";
    m.episodeId = "s1-e1";
    m.page = page;
    return m;
}

ReadingMark Highlight(const std::string& id) {
    ReadingMark m = Bookmark(id, 3);
    m.kind = ReadingMark::Kind::Highlight;
    m.text = "the \"wolves\" came — at night";
    m.quads = {{10.5f, 20, 110.25f, 20, 10.5f, 32.1f, 110.25f, 32.1f}};
    m.note = "ł, ø and a note";
    return m;
}

std::set<std::string> Ids(const ReadingMarks& marks) {
    std::set<std::string> ids;
    for (const auto& [id, entry] : marks.entries()) ids.insert(id);
    return ids;
}

// A copy as it comes back from the service.
ReadingMarks OnService(const ReadingMarks& marks) {
    return *ReadingMarks::FromJson(marks.ToJson(/*onService=*/true));
}

TEST(ReadingMarks, MergeWithTheServiceCopyLosesNoAddAndNoRemoval) {
    // This device: a, b from the service earlier; c added here; d removed here (still on the
    // service); e removed here and already gone there.
    ReadingMarks local;
    for (const char* id : {"a", "b", "d", "e"}) local.Add(Bookmark(id));
    local = OnService(local);
    local.Add(Bookmark("c"));
    local.Remove("d");
    local.Remove("e");
    // The service: a (b removed by another device), d, and f added by another device.
    ReadingMarks remote;
    for (const char* id : {"a", "d", "f"}) remote.Add(Bookmark(id));
    remote = OnService(remote);

    const ReadingMarks merged = ReadingMarks::Merge(local, remote);
    EXPECT_EQ(Ids(merged), (std::set<std::string>{"a", "c", "f"}));
    EXPECT_TRUE(merged.entries().at("c").pending) << "not on the service yet";
    EXPECT_FALSE(merged.entries().at("f").pending);
    EXPECT_EQ(merged.removals(), (std::set<std::string>{"d"}))
        << "e's marker goes: the service already lacks it";
    // Merging the same copy again changes nothing.
    EXPECT_EQ(ReadingMarks::Merge(merged, remote), merged);

    // The write of the merge goes through: nothing pending, no marker left, and a device that
    // merges it holds the same service text.
    ReadingMarks acknowledged = merged;
    EXPECT_TRUE(acknowledged.Acknowledge(merged));
    EXPECT_TRUE(acknowledged.removals().empty());
    for (const auto& [id, entry] : acknowledged.entries()) EXPECT_FALSE(entry.pending) << id;
    ReadingMarks other = ReadingMarks::Merge(remote, OnService(merged));
    EXPECT_EQ(other.ToJson(true), merged.ToJson(true));
    EXPECT_EQ(Ids(other), (std::set<std::string>{"a", "c", "f"}));
}

// A write goes through but its answer is lost; another device removes the mark; the first device,
// still holding the mark as pending, learns from the copy that it arrived and was removed since.
TEST(ReadingMarks, AMarkWhoseWriteWasNeverAnsweredIsNotBroughtBack) {
    ReadingMarks first;
    first.SetDevice("d1");
    const std::string kept = first.NextId(), gone = first.NextId(), later = first.NextId();
    first.Add(Bookmark(kept));
    first.Add(Bookmark(gone));
    ReadingMarks second = ReadingMarks::Merge(ReadingMarks(), OnService(first));  // the lost write
    first.Add(Bookmark(later));  // after that write
    second.Remove(gone);
    const ReadingMarks merged = ReadingMarks::Merge(first, OnService(second));
    EXPECT_EQ(Ids(merged), (std::set<std::string>{kept, later}));
    EXPECT_FALSE(merged.entries().at(kept).pending);
    EXPECT_TRUE(merged.entries().at(later).pending);
}

TEST(ReadingMarks, AnAcknowledgementKeepsWhatChangedAfterTheWriteWasMade) {
    ReadingMarks marks;
    marks.Add(Bookmark("a"));
    const ReadingMarks written = marks;  // the document being written holds a, pending
    marks.Remove("a");                   // removed while the write is under way
    marks.Add(Bookmark("b"));
    marks.Acknowledge(written);
    EXPECT_EQ(marks.removals(), (std::set<std::string>{"a"})) << "the service still holds a";
    EXPECT_TRUE(marks.entries().at("b").pending);
}

TEST(ReadingMarks, BothFormsReadBackAndBadShapesAreRefused) {
    ReadingMarks marks;
    marks.Add(Bookmark("a", 0));
    marks.Add(Highlight("h"));
    marks = OnService(marks);
    marks.Add(Bookmark("p", 7));
    marks.Remove("a");
    EXPECT_EQ(ReadingMarks::FromJson(marks.ToJson()), marks);
    const ReadingMarks service = OnService(marks);
    EXPECT_EQ(Ids(service), (std::set<std::string>{"h", "p"}));
    EXPECT_EQ(*service.Find("h"), Highlight("h"));
    EXPECT_TRUE(service.removals().empty());
    EXPECT_FALSE(ReadingMarks::FromJson("  ").has_value());

    for (
        const char* bad : {
            "[]",
            "{\"marks\":{}}",
            "{\"marks\":[1]}",
            "{\"marks\":[{\"id\":\"a\"}]}",
            R"({"marks":[{"id":"a","kind":"star","story":"s","episode":"e","page":0}]})",
            R"({"marks":[{"id":"a","kind":"bookmark","story":"s","episode":"e","page":-1}]})",
            R"({"marks":[{"id":"","kind":"bookmark","story":"s","episode":"e","page":0}]})",
            R"({"marks":[{"id":"a","kind":"highlight","story":"s","episode":"e","page":0,"quads":[[1,2,3]]}]})",
            R"({"marks":[{"id":"a","kind":"bookmark","story":"s","episode":"e","page":0},{"id":"a","kind":"bookmark","story":"s","episode":"e","page":1}]})",
            "{\"removed\":[3]}",
            "{\"marks\":[",
        })
        EXPECT_THROW(ReadingMarks::FromJson(bad), ConversionError) << bad;
    EXPECT_THROW(marks.Add(Bookmark("a")), std::invalid_argument) << "a removed id is used";
    EXPECT_THROW(marks.Add(Bookmark("", 0)), std::invalid_argument);
    EXPECT_THROW(marks.Add(Bookmark("n", -1)), std::invalid_argument);
}

TEST(ReadingMarks, TheReaderDocumentCarriesThemBesideTheProfile) {
    ReadingMarks marks;
    marks.Add(Highlight("h"));
    User user;
    user.AddToWishList("s2");
    const std::string text = ReaderDocument::Write(user, marks);
    EXPECT_EQ(ReaderDocument::Read(text)->wishlish, user.wishlish);
    const ReadingMarks read = ReaderDocument::ReadMarks(text);
    EXPECT_EQ(*read.Find("h"), Highlight("h"));
    EXPECT_FALSE(read.entries().at("h").pending);
    EXPECT_TRUE(ReaderDocument::ReadMarks(ReaderDocument::Write(user)).entries().empty())
        << "a document from before marks were kept holds none";
}

// Several devices against one versioned copy: each adds marks and removes marks it holds, pulls,
// writes with the version it read (a write over a newer copy is refused), and sometimes never
// hears that a write went through. After a final exchange every device holds exactly the marks
// added and never removed, and the same service text.
TEST(ReadingMarks, DevicesInRandomInterleavingsLoseNothingAndConverge) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        struct Service {
            std::string text;
            int version = 0;
        } service;
        struct Device {
            ReadingMarks marks;
            std::optional<ReadingMarks> written;  // the copy of the write under way
            int readVersion = -1;
        };
        std::vector<Device> devices(3);
        for (size_t i = 0; i < devices.size(); ++i)
            devices[i].marks.SetDevice("d" + std::to_string(i));
        std::set<std::string> added, removed;
        auto pull = [&](Device& d) {
            d.marks = ReadingMarks::Merge(d.marks, ReaderDocument::ReadMarks(service.text));
            d.readVersion = service.version;
        };
        auto write = [&](Device& d, bool answerLost) {
            if (d.readVersion != service.version) return pull(d);  // 412: read, merge, again
            const ReadingMarks snapshot = d.marks;
            service.text = ReaderDocument::Write(User(), snapshot);
            ++service.version;
            if (answerLost) return;
            d.marks.Acknowledge(snapshot);
            d.readVersion = service.version;
        };
        for (int step = 0; step < 60; ++step) {
            Device& d = devices[random() % devices.size()];
            switch (random() % 5) {
                case 0:
                case 1: {
                    const std::string id = d.marks.NextId();
                    d.marks.Add(Bookmark(id, static_cast<int>(random() % 5)));
                    added.insert(id);
                    break;
                }
                case 2:
                    if (!d.marks.entries().empty()) {
                        auto it = d.marks.entries().begin();
                        std::advance(it, random() % d.marks.entries().size());
                        const std::string id = it->first;
                        d.marks.Remove(id);
                        removed.insert(id);
                    }
                    break;
                case 3:
                    pull(d);
                    break;
                case 4:
                    write(d, random() % 4 == 0);
                    break;
            }
        }
        // Each device exchanges until its write goes through, then all pull once more.
        for (Device& d : devices) {
            pull(d);
            write(d, false);
        }
        for (Device& d : devices) pull(d);
        std::set<std::string> expected;
        for (const auto& id : added)
            if (!removed.count(id)) expected.insert(id);
        for (const Device& d : devices) {
            EXPECT_EQ(Ids(d.marks), expected) << "seed " << seed;
            EXPECT_TRUE(d.marks.removals().empty()) << "seed " << seed;
            EXPECT_EQ(d.marks.ToJson(true), ReaderDocument::ReadMarks(service.text).ToJson(true))
                << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace kavlo
