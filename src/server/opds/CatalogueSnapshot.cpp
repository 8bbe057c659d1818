/*
 * Builds an in-memory picture of the published catalogue out of the stories and home documents in
 * the database. Load reads the stories first, sorts them and indexes them by id, then resolves the
 * story ids of each section through that index. Sections and the index hold plain pointers into
 * the stories the snapshot owns, so those pointers are valid only as long as the snapshot lives. A
 * document that fails to parse is logged and left out, and the rest still loads.
 */
#include "server/opds/CatalogueSnapshot.h"

#include <algorithm>
#include <set>

#include "platform/docstore/CatalogueFields.h"
#include "platform/docstore/TypedJson.h"
#include "platform/log/Log.h"
#include "server/PgConnection.h"

namespace kavlo {
namespace {

using Field = CatalogueFields;

// A missing field and one of another type both give "", so a malformed document costs a field and
// not the whole load. WholeOf does the same with 0.
std::string TextOf(const DocumentMap& map, const char* key) {
    if (!map.ContainsKey(key) || !map.At(key).IsText()) return "";
    return map.At(key).AsText();
}

int64_t WholeOf(const DocumentMap& map, const char* key) {
    return map.ContainsKey(key) && map.At(key).IsInteger() ? map.At(key).AsInteger() : 0;
}

// The default counts only when the field is missing; a value that is present but not a boolean is
// false.
bool IsTrue(const DocumentMap& map, const char* key, bool absent) {
    if (!map.ContainsKey(key)) return absent;
    return map.At(key).IsBoolean() && map.At(key).AsBoolean();
}

}  // namespace

// The result points into this snapshot, or is null for an id it does not hold.
const CatalogueSnapshot::Story* CatalogueSnapshot::Find(const std::string& id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

std::shared_ptr<const CatalogueSnapshot> CatalogueSnapshot::Load(PgConnection& db) {
    auto snapshot = std::make_shared<CatalogueSnapshot>();
    // Each story is allocated on its own, so its address stays the same while the vectors around
    // it are sorted and moved.
    std::vector<std::pair<Timestamp, std::unique_ptr<Story>>> order;
    auto storyRows =
        db.Exec("SELECT id, body FROM kavlo_documents WHERE collection = 'stories' ORDER BY seq");
    for (int i = 0; i < storyRows.Count(); ++i) {
        const std::string id(storyRows.Text(i, 0));
        DocumentMap fields;
        try {
            fields = TypedJson::Parse(storyRows.Text(i, 1));
        } catch (const ConversionError& e) {
            Log::Error("Story {0} is left out of the open catalogue: {1}", id, e.what());
            continue;
        }
        // A story must say that it is published, while a section further down counts as published
        // unless it says otherwise.
        if (!IsTrue(fields, Field::Publish, false)) continue;
        auto story = std::make_unique<Story>();
        story->id = id;
        story->name = TextOf(fields, Field::Name);
        story->author = TextOf(fields, Field::Author);
        story->description = TextOf(fields, Field::Description);
        story->genre = TextOf(fields, Field::Genre);
        // A story without an update time keeps this default and takes its place in the order by
        // it.
        Timestamp updated{};
        if (fields.ContainsKey(Field::UpdateTime) && fields.At(Field::UpdateTime).IsTimestamp()) {
            updated = fields.At(Field::UpdateTime).AsTimestamp();
            // A time that cannot be formatted leaves just the text unset; the story stays in and
            // is still sorted by its time.
            try {
                story->updated = TypedJson::FormatTimestamp(updated);
            } catch (const ConversionError&) {
            }
        }
        // Pictures are added in this fixed order, portrait before landscape before the plain icon,
        // and empty addresses are skipped.
        for (const char* shape : {Field::PortraitIcon, Field::LandscapeIcon, Field::Icon})
            if (auto address = TextOf(fields, shape); !address.empty())
                story->pictures.push_back({shape, address});
        if (fields.ContainsKey(Field::Episodes) && fields.At(Field::Episodes).IsList()) {
            for (const Value& entry : fields.At(Field::Episodes).AsList()) {
                if (!entry.IsMap()) continue;
                const DocumentMap& map = entry.AsMap();
                Episode episode{TextOf(map, Field::ID), TextOf(map, Field::Name),
                                TextOf(map, Field::FileName),
                                static_cast<int>(WholeOf(map, Field::Index))};
                if (!episode.id.empty()) story->episodes.push_back(std::move(episode));
            }
            // Episodes with the same index keep the order of the list. A missing index counts as
            // 0, so indexes 2, none, 0 come out as none, 0, 2.
            std::stable_sort(story->episodes.begin(), story->episodes.end(),
                             [](const Episode& a, const Episode& b) { return a.index < b.index; });
        }
        order.emplace_back(updated, std::move(story));
    }
    // Newest first; stories with equal times stay in the order of seq from the query.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [time, story] : order) snapshot->stories.push_back(std::move(story));
    // The set removes duplicates and leaves the genres sorted by their bytes.
    std::set<std::string> genres;
    for (const auto& story : snapshot->stories) {
        // emplace keeps the first entry for an id, so if one came twice the more recently updated
        // story would be found. The index must be complete before the sections below look up their
        // stories.
        snapshot->byId.emplace(story->id, story.get());
        if (!story->genre.empty()) genres.insert(story->genre);
    }
    snapshot->genres.assign(genres.begin(), genres.end());

    std::vector<std::pair<std::pair<int64_t, int>, Section>> sections;
    auto sectionRows =
        db.Exec("SELECT id, body FROM kavlo_documents WHERE collection = 'home' ORDER BY seq");
    for (int i = 0; i < sectionRows.Count(); ++i) {
        const std::string id(sectionRows.Text(i, 0));
        DocumentMap fields;
        try {
            fields = TypedJson::Parse(sectionRows.Text(i, 1));
        } catch (const ConversionError& e) {
            Log::Error("Section {0} is left out of the open catalogue: {1}", id, e.what());
            continue;
        }
        if (!IsTrue(fields, Field::Publish, true)) continue;
        Section section{id, TextOf(fields, Field::Name), TextOf(fields, Field::Description), {}};
        // A section without a name shows its id, except the slider, which is called "Featured".
        if (section.name.empty()) section.name = id == Field::Slider ? "Featured" : id;
        // Ids that lead to no story in the snapshot, such as those of unpublished ones, are
        // skipped; a section left with none is dropped below.
        if (fields.ContainsKey(Field::Stories) && fields.At(Field::Stories).IsList())
            for (const Value& storyId : fields.At(Field::Stories).AsList())
                if (storyId.IsText())
                    if (const Story* story = snapshot->Find(storyId.AsText()))
                        section.stories.push_back(story);
        if (section.stories.empty()) continue;
        // The sort key is the index, then 0 for the slider and 1 for the others. With equal
        // indexes the slider comes first, as (0, 0) < (0, 1), but a slider with index 2 still
        // follows a section with index 1.
        sections.push_back(
            {{WholeOf(fields, Field::Index), id == Field::Slider ? 0 : 1}, std::move(section)});
    }
    std::stable_sort(sections.begin(), sections.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, section] : sections) snapshot->sections.push_back(std::move(section));
    return snapshot;
}

}  // namespace kavlo
