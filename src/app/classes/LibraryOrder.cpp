/*
 * Filters the catalogue's stories by reading state and puts them in a chosen order. Arrange builds
 * one light entry per kept story, holding a pointer and its sort keys, sorts the entries, and
 * copies the documents out at the end, so sorting never moves whole documents. It holds no state
 * between calls. Next and Name serve a control that steps through the choices and shows their
 * labels.
 */
#include "app/classes/LibraryOrder.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "app/classes/StoryReading.h"
#include "app/classes/User.h"

namespace kavlo {

namespace {

// A missing or non-text field reads as "", so a story without a usable name comes first under
// Title instead of failing.
std::string TextOf(const DocumentMap& story, const char* key) {
    return story.ContainsKey(key) && story.At(key).IsText() ? story.At(key).AsText() : "";
}

// Names compared with ASCII letters folded; other characters by their bytes.
std::string Folded(std::string text) {
    // The cast to unsigned char matters: where char is signed, bytes above 127 would be negative,
    // and std::tolower is undefined for those.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Keeps(LibraryOrder::Filter filter, StoryReading::State state) {
    switch (filter) {
        case LibraryOrder::Filter::All:
            return true;
        case LibraryOrder::Filter::NotStarted:
            return state == StoryReading::State::NotStarted;
        case LibraryOrder::Filter::InProgress:
            return state == StoryReading::State::InProgress;
        case LibraryOrder::Filter::Finished:
            return state == StoryReading::State::Finished;
    }
    return true;
}

}  // namespace

std::vector<DocumentMap> LibraryOrder::Arrange(const std::vector<DocumentMap>& stories,
                                               const User* user, Sort sort, Filter filter) {
    struct Entry {
        // Points into the caller's `stories`, so an entry is valid only while that vector is
        // unchanged.
        const DocumentMap* story;
        float fraction;
        size_t readRank;  // place in the profile's order; SIZE_MAX: never read
        std::string name;
    };
    std::unordered_map<std::string, size_t> readRanks;
    if (user) {
        const std::vector<std::string> read = user->GetStoriesIDList();
        // emplace keeps the first rank of a repeated id. A profile order of s3, s1 gives ranks 0
        // and 1; an unread s2 gets SIZE_MAX and follows both under Recent. Without a user, all
        // ranks tie and the incoming order stays.
        for (size_t i = 0; i < read.size(); ++i) readRanks.emplace(read[i], i);
    }
    std::vector<Entry> entries;
    entries.reserve(stories.size());
    for (const DocumentMap& story : stories) {
        const StoryReading reading(user, story);
        if (!Keeps(filter, reading.state())) continue;
        const auto rank = readRanks.find(TextOf(story, "id"));
        entries.push_back({&story, reading.Fraction(),
                           rank == readRanks.end() ? SIZE_MAX : rank->second,
                           sort == Sort::Title ? Folded(TextOf(story, "name")) : std::string()});
    }
    switch (sort) {
        case Sort::Newest:
            break;
        case Sort::Recent:
            // Stable sorting is what keeps ties in catalogue order; std::sort would not promise
            // it.
            std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                return a.readRank < b.readRank;
            });
            break;
        case Sort::Title:
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry& a, const Entry& b) { return a.name < b.name; });
            break;
        case Sort::Progress:
            std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                // Strictly greater, because a comparison that is true for equal fractions would
                // break the ordering std::stable_sort requires.
                return a.fraction > b.fraction;
            });
            break;
    }
    std::vector<DocumentMap> arranged;
    arranged.reserve(entries.size());
    for (const Entry& entry : entries) arranged.push_back(*entry.story);
    return arranged;
}

// The choices step in their order of declaration.
LibraryOrder::Sort LibraryOrder::Next(Sort sort) {
    // The modulus is taken from the last enumerator: Progress is 3, so (3 + 1) % 4 gives 0,
    // Newest. A choice added after Progress must take its place here.
    return static_cast<Sort>((static_cast<int>(sort) + 1) % (static_cast<int>(Sort::Progress) + 1));
}

LibraryOrder::Filter LibraryOrder::Next(Filter filter) {
    return static_cast<Filter>((static_cast<int>(filter) + 1) %
                               (static_cast<int>(Filter::Finished) + 1));
}

const char* LibraryOrder::Name(Sort sort) {
    switch (sort) {
        case Sort::Newest:
            return "Newest";
        case Sort::Recent:
            return "Recently read";
        case Sort::Title:
            return "Title";
        case Sort::Progress:
            return "Progress";
    }
    return "Newest";
}

const char* LibraryOrder::Name(Filter filter) {
    switch (filter) {
        case Filter::All:
            return "All";
        case Filter::NotStarted:
            return "Not started";
        case Filter::InProgress:
            return "In progress";
        case Filter::Finished:
            return "Finished";
    }
    return "All";
}

}  // namespace kavlo
