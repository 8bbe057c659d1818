/*
 * Changes single story documents and home sections in the document store. Each public method
 * checks the id, reads the documents concerned, checks the change, and only then writes, so a
 * refusal leaves the store as it was. Refusals are CatalogueEditError, while a failed store call
 * leaves through Checked as a plain std::runtime_error. The editor keeps nothing but the store
 * reference, so every call reads the store afresh.
 */
#include "uploading/CatalogueEditor.h"

#include <algorithm>
#include <set>

#include "platform/docstore/CatalogueFields.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentStore.h"

namespace kavlo {

using Field = CatalogueFields;
namespace {

// Turns a failed store result into an exception and moves the value out of a good one. `what` must
// read on after "failed to", as in "update home/new". CatalogueEditError derives from the same
// std::runtime_error, so a caller that tells the two apart must catch CatalogueEditError first.
template <typename T>
T Checked(StoreResult<T> result, const std::string& what) {
    if (!result.Ok())
        throw std::runtime_error("The document store failed to " + what + ": " +
                                 result.ExceptionText());
    return std::move(result.value);
}

// Must run before the id becomes part of a document path. The message shows the id through
// Printable and adds the reason that IsValidSegment gave.
void CheckId(const std::string& id, const std::string& what) {
    std::string why;
    if (!DocumentPath::IsValidSegment(id, &why))
        throw CatalogueEditError("Invalid " + what + " \"" + DocumentPath::Printable(id) +
                                 "\": " + why);
}

ValueList TextList(const std::vector<std::string>& texts) {
    ValueList list;
    for (const auto& text : texts) list.emplace_back(text);
    return list;
}

// An unset optional adds no key, so an update leaves that field alone. Set but empty or false
// values are still written: the tests ask whether a value is present, not what it is, so publish =
// false does reach the store.
DocumentMap SectionMap(const CatalogueEditor::SectionFields& fields) {
    DocumentMap map;
    if (fields.index) map.Set(Field::Index, Value(*fields.index));
    if (fields.name) map.Set(Field::Name, *fields.name);
    if (fields.description) map.Set(Field::Description, *fields.description);
    if (fields.layout) map.Set(Field::Layout, *fields.layout);
    if (fields.stories) map.Set(Field::Stories, TextList(*fields.stories));
    if (fields.publish) map.Set(Field::Publish, *fields.publish);
    return map;
}

}  // namespace

// Keeps two failures apart: a read that fails is a store error, a document that does not exist is
// a refusal. The callers here ignore the returned fields and rely on the throw alone.
DocumentMap CatalogueEditor::RequireDocument(const std::string& path, const std::string& what) {
    const DocumentSnapshot snapshot = Checked(store_.Get(path), "read " + path);
    if (!snapshot.exists) throw CatalogueEditError("There is no " + what + " (" + path + ")");
    return snapshot.fields;
}

void CatalogueEditor::UpdateStory(const std::string& id, const DocumentMap& fields) {
    CheckId(id, "story id");
    RequireDocument(Field::StoryPath(id), "story " + id);
    if (fields.Empty()) throw CatalogueEditError("Nothing to change: name at least one field");
    Checked(store_.Update(Field::StoryPath(id), fields), "update stories/" + id);
}

// Goes through UpdateStory for its id and existence checks. The map has one field, so the "Nothing
// to change" refusal cannot occur.
void CatalogueEditor::SetPublished(const std::string& id, bool published) {
    UpdateStory(id, DocumentMap{{Field::Publish, published}});
}

std::vector<std::string> CatalogueEditor::DeleteStory(const std::string& id, bool force) {
    CheckId(id, "story id");
    RequireDocument(Field::StoryPath(id), "story " + id);
    // The first pass only collects, so all sections are read and `force` is decided before the
    // first write.
    std::vector<std::pair<std::string, ValueList>> listing;  // sections and their lists without it
    for (const DocumentSnapshot& section :
         Checked(store_.List(Field::Home), "read the home sections")) {
        // A section without a stories list cannot name the story, so it is neither changed nor
        // reported.
        if (!section.fields.ContainsKey(Field::Stories) ||
            !section.fields.At(Field::Stories).IsList())
            continue;
        ValueList kept;
        bool lists = false;
        for (const Value& entry : section.fields.At(Field::Stories).AsList()) {
            // Drops every occurrence of the id and keeps the rest in order, entries that are not
            // text included: deleting "a" from a, b, a leaves b.
            if (entry.IsText() && entry.AsText() == id)
                lists = true;
            else
                kept.push_back(entry);
        }
        if (lists) listing.emplace_back(section.id, std::move(kept));
    }
    // Serves both the refusal message and the return value. It is taken now because the write loop
    // below moves the lists away.
    std::vector<std::string> names;
    for (const auto& [section, list] : listing) names.push_back(section);
    if (!listing.empty() && !force) {
        std::string list;
        for (const auto& name : names)
            list += (list.empty() ? "" : ", ") + Field::SectionPath(name);
        throw CatalogueEditError("The story " + id + " is listed by " + list +
                                 "; pass --force to take it out of them and delete it");
    }
    // Sections are changed before the story is deleted. If the store fails halfway, the story
    // still exists, so no section names a deleted story and a second call with `force` can finish
    // the work. In the other order that second call would stop at RequireDocument.
    for (auto& [section, list] : listing)
        Checked(store_.Update(Field::SectionPath(section),
                              DocumentMap{{Field::Stories, Value(std::move(list))}}),
                "update home/" + section);
    Checked(store_.Delete(Field::StoryPath(id)), "delete stories/" + id);
    return names;
}

// Looks only at fields that are set, so it serves both new sections and partial updates. Missing
// stories are gathered and named in one message, whereas a malformed id throws at once. An empty
// list passes.
void CatalogueEditor::CheckSection(const SectionFields& fields) {
    if (fields.layout && *fields.layout != "linear" && *fields.layout != "grid")
        throw CatalogueEditError("A section's layout is \"linear\" or \"grid\", not \"" +
                                 *fields.layout + "\"");
    if (fields.stories) {
        std::vector<std::string> missing;
        for (const auto& story : *fields.stories) {
            CheckId(story, "story id");
            if (!Checked(store_.Get(Field::StoryPath(story)), "read stories/" + story).exists)
                missing.push_back(story);
        }
        if (!missing.empty()) {
            std::string list;
            for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
            throw CatalogueEditError("No such stories: " + list);
        }
    }
}

void CatalogueEditor::AddSection(const std::string& id, const SectionFields& given) {
    CheckId(id, "section id");
    // A copy, because the defaults below are filled into it before it is checked and written.
    SectionFields fields = given;
    const auto sections = Checked(store_.List(Field::Home), "read the home sections");
    for (const DocumentSnapshot& section : sections)
        if (section.id == id)
            throw CatalogueEditError("The section home/" + id +
                                     " exists already; section update changes it");
    if (!fields.index) {
        // After the last: every section needs an index, all of one kind.
        int64_t last = -1;
        // Only integer indexes count, and gaps are not filled: 0, 1 and 4 give 5. With no
        // sections, or none with an integer index, `last` stays -1 and the new section gets 0.
        for (const DocumentSnapshot& section : sections)
            if (section.fields.ContainsKey(Field::Index) &&
                section.fields.At(Field::Index).IsInteger())
                last = std::max(last, section.fields.At(Field::Index).AsInteger());
        fields.index = last + 1;
    }
    // "slider" is the one id that may go without a name. If its name is unset, SectionMap leaves
    // the key out altogether.
    if (id != "slider" && (!fields.name || fields.name->empty()))
        throw CatalogueEditError("A section needs a --name (its title on the home screen)");
    if (!fields.layout) fields.layout = "linear";
    // The app's section list reads "description" with its name: a section without one would
    // leave the home screen without its sections.
    if (!fields.description) fields.description = "";
    // An empty list rather than an unset field, so that the new document has its stories key.
    // `publish` gets no such default: when it is not given, the document is written without it.
    if (!fields.stories) fields.stories = std::vector<std::string>{};
    CheckSection(fields);
    Checked(store_.Set(Field::SectionPath(id), SectionMap(fields)), "write home/" + id);
}

void CatalogueEditor::UpdateSection(const std::string& id, const SectionFields& fields) {
    CheckId(id, "section id");
    RequireDocument(Field::SectionPath(id), "section " + id);
    // An unset name passes, since it means no change. Only a name explicitly set to empty is
    // refused, again with "slider" excepted.
    if (fields.name && fields.name->empty() && id != "slider")
        throw CatalogueEditError("A section's name cannot be empty");
    CheckSection(fields);
    const DocumentMap map = SectionMap(fields);
    // True only when no field at all was set. A description set to "" counts as a change and
    // clears the text.
    if (map.Empty()) throw CatalogueEditError("Nothing to change: name at least one field");
    Checked(store_.Update(Field::SectionPath(id), map), "update home/" + id);
}

// Removes the section's own document only. The stories it listed keep theirs.
void CatalogueEditor::DeleteSection(const std::string& id) {
    CheckId(id, "section id");
    RequireDocument(Field::SectionPath(id), "section " + id);
    Checked(store_.Delete(Field::SectionPath(id)), "delete home/" + id);
}

}  // namespace kavlo
