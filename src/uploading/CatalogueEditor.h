#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/docstore/Value.h"

namespace kavlo {

class DocumentStore;

// A change the editor refuses, before it writes anything: the message says why, in full.
class CatalogueEditError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Partial changes to the catalogue: one story's or one section's named fields, the publish
// switch, deleting a story or a section. Each checks what it can first and writes nothing when
// a check fails (CatalogueEditError); a failing store throws std::runtime_error.
class CatalogueEditor {
  public:
    // The fields of a home section as the operator names them; unset ones stay as they are.
    struct SectionFields {
        std::optional<int64_t> index;
        std::optional<std::string> name;
        std::optional<std::string> description;
        std::optional<std::string> layout;  // "linear" or "grid"
        std::optional<std::vector<std::string>> stories;
        std::optional<bool> publish;
    };

    explicit CatalogueEditor(DocumentStore& store) : store_(store) {}

    // Sets the named fields of an existing story ("views", "updateTime" and the rest stay).
    void UpdateStory(const std::string& id, const DocumentMap& fields);
    // Flips "publish" only.
    void SetPublished(const std::string& id, bool published);
    // Deletes the story. While home sections list it, refuses (naming them) unless `force`,
    // which first takes it out of those sections. Returns the sections changed.
    std::vector<std::string> DeleteStory(const std::string& id, bool force);

    // A new section: an index (default: after the last), a name (not for "slider"), a layout
    // (default "linear") and stories that exist.
    void AddSection(const std::string& id, const SectionFields& fields);
    void UpdateSection(const std::string& id, const SectionFields& fields);
    void DeleteSection(const std::string& id);

  private:
    DocumentMap RequireDocument(const std::string& path, const std::string& what);
    void CheckSection(const SectionFields& fields);

    DocumentStore& store_;
};

}  // namespace kavlo
