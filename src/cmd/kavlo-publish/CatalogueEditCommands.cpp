// kavlo-publish update, delete and section: partial changes to stories and home sections.
#include "PublishCommand.h"
#include "platform/docstore/CatalogueFields.h"
#include "uploading/CatalogueEditor.h"

namespace kavlo {
namespace {

// Runs one edit; a refused edit is a failure (exit 1) with its reason.
template <typename Edit>
int Edited(PublishContext& context, Edit&& edit) {
    try {
        // A new CatalogueEditor over the context's store is made for each edit and handed over as
        // a temporary, so the callables take it by value. Only CatalogueEditError turns into
        // status 1; another exception leaves Edited and reaches the caller of Run.
        edit(CatalogueEditor(context.Store()));
        return 0;
    } catch (const CatalogueEditError& e) {
        context.ReportFailure(e.what());
        return 1;
    }
}

// Configure pairs each text option with a catalogue field by position: texts_[i] holds the field
// key and the parsed value, options_[i] tells whether the option was given. Run copies just the
// given ones into a DocumentMap, so a field whose option is left out is not part of the edit.
class UpdateCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("id", id_, "Story identifier")->required();
        using Field = CatalogueFields;
        const std::pair<const char*, const char*> texts[] = {
            {"--name", Field::Name},
            {"--author", Field::Author},
            {"--description", Field::Description},
            {"--genre", Field::Genre},
            {"--icon", Field::Icon},
            {"--portrait-icon", Field::PortraitIcon},
            {"--landscape-icon", Field::LandscapeIcon},
            {"--status", Field::Status},
            {"--file", Field::FileName}};
        texts_.reserve(std::size(texts));  // the options keep pointers into it
        for (const auto& [flag, key] : texts) {
            auto& slot = texts_.emplace_back(key, std::string());
            // CLI11 keeps a reference to slot.second and writes the parsed text there. The option
            // is pushed in the same step as its slot, because Run relies on one index meaning the
            // same option in both vectors.
            options_.push_back(
                c.add_option(flag, slot.second, std::string("New \"") + key + "\" (text)"));
        }
    }
    int Run(PublishContext& context) override {
        // ValidIdentifier has already written the reason, so only the status is left to return;
        // the store is not opened for a bad identifier.
        if (!context.ValidIdentifier(id_, "story id")) return 2;
        DocumentMap fields;
        // count() separates an option that was given from one left out; the string alone cannot,
        // since it starts out empty.
        for (size_t i = 0; i < texts_.size(); ++i)
            if (options_[i]->count()) fields.Set(texts_[i].first, texts_[i].second);
        if (fields.Empty()) {
            context.err << "Nothing to change: give at least one of the options (--help)\n";
            return 2;
        }
        // The lambda may capture by reference because Edited calls it before returning. The
        // success line follows only when no CatalogueEditError was caught.
        const int status = Edited(context, [&](CatalogueEditor e) { e.UpdateStory(id_, fields); });
        if (status == 0) context.out << "Updated stories/" << id_ << "\n";
        return status;
    }

  private:
    std::string id_;
    std::vector<std::pair<std::string, std::string>> texts_;
    std::vector<CLI::Option*> options_;
};

// Deletes one story through CatalogueEditor::DeleteStory, which gets the --force flag and returns
// the sections to name in the message. Edited returns just a status, so the list comes out through
// a captured variable.
class DeleteCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("id", id_, "Story identifier")->required();
        c.add_flag("--force", force_,
                   "Delete even when home sections list the story, taking it out of them");
    }
    int Run(PublishContext& context) override {
        if (!context.ValidIdentifier(id_, "story id")) return 2;
        std::vector<std::string> sections;
        const int status =
            Edited(context, [&](CatalogueEditor e) { sections = e.DeleteStory(id_, force_); });
        if (status != 0) return status;
        context.out << "Deleted stories/" << id_;
        // The first section gets the introducing words and later ones a comma: for sections a and
        // b the line ends in "; taken out of home/a, home/b". An empty list adds nothing.
        for (size_t i = 0; i < sections.size(); ++i)
            context.out << (i ? ", home/" : "; taken out of home/") << sections[i];
        context.out << "\n";
        return 0;
    }

  private:
    std::string id_;
    bool force_ = false;
};

// The options of section add and update: each field of a section named as an option.
struct SectionOptions {
    int64_t index = 0;
    std::string name, description, layout;
    std::vector<std::string> stories;
    bool unpublished = false, published = false;
    // These stay null until Add has run, and Fields dereferences them without a test, so Add must
    // come first.
    CLI::Option *indexOption = nullptr, *nameOption = nullptr, *descriptionOption = nullptr,
                *layoutOption = nullptr, *storiesOption = nullptr;

    // CLI11 keeps references to the members bound here, so this object must stay at the same
    // address from Add until the parse is over.
    void Add(CLI::App& c) {
        indexOption = c.add_option("--index", index, "Display order (whole number)");
        nameOption = c.add_option("--name", name, "Title on the home screen");
        descriptionOption = c.add_option("--description", description, "Subtitle");
        // A value other than these two fails during the parse, so Run never sees it.
        layoutOption = c.add_option("--layout", layout, "linear (a row) or grid")
                           ->check(CLI::IsMember({"linear", "grid"}));
        // With the delimiter, "--stories a,b,c" gives three entries in that order.
        storiesOption = c.add_option("--stories", stories,
                                     "Story identifiers in display order (comma-separated)")
                            ->delimiter(',');
        c.add_flag("--unpublished", unpublished, "Hide the section (\"publish\" false)");
        c.add_flag("--published", published, "Show the section (\"publish\" true)");
    }
    // Copies a value only when its option was given, so an index of 0 that was typed differs from
    // the default 0 of an option left out.
    CatalogueEditor::SectionFields Fields() const {
        CatalogueEditor::SectionFields f;
        if (indexOption->count()) f.index = index;
        if (nameOption->count()) f.name = name;
        if (descriptionOption->count()) f.description = description;
        if (layoutOption->count()) f.layout = layout;
        if (storiesOption->count()) f.stories = stories;
        // With neither flag publish is not assigned. With both, the second line would win, but
        // SectionCommand::Run refuses that pair before it calls Fields.
        if (unpublished) f.publish = false;
        if (published) f.publish = true;
        return f;
    }
};

// One command with three nested subcommands. Configure binds them to a shared id_ but gives add
// and update a SectionOptions each, since each CLI::App has option objects of its own; Run then
// asks parsed() which subcommand was chosen.
class SectionCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        // Exactly one subcommand must be given. Run depends on this when it treats "neither add
        // nor update" as delete.
        c.require_subcommand(1);
        add_ = c.add_subcommand("add", "Add a home section");
        update_ = c.add_subcommand("update", "Change the named fields of a home section");
        remove_ = c.add_subcommand("delete", "Delete a home section");
        // Binding one variable three times is fine because a single subcommand is parsed per run.
        for (CLI::App* sub : {add_, update_, remove_})
            sub->add_option("id", id_, "Section identifier (\"slider\" is the featured one)")
                ->required();
        addOptions_.Add(*add_);
        updateOptions_.Add(*update_);
    }
    int Run(PublishContext& context) override {
        if (!context.ValidIdentifier(id_, "section id")) return 2;
        // For delete this picks updateOptions_, which then still has its defaults, so the two
        // checks below let it pass.
        const SectionOptions& options = add_->parsed() ? addOptions_ : updateOptions_;
        if (options.unpublished && options.published) {
            context.err << "--published and --unpublished exclude each other\n";
            return 2;
        }
        // "slider" may be added without a title. An update needs none either, because it changes
        // only the fields that are named.
        if (add_->parsed() && id_ != "slider" && !options.nameOption->count()) {
            context.err << "section add: a section needs a --name (its title on the home screen)\n";
            return 2;
        }
        if (add_->parsed()) {
            const int status =
                Edited(context, [&](CatalogueEditor e) { e.AddSection(id_, options.Fields()); });
            if (status == 0) context.out << "Added home/" << id_ << "\n";
            return status;
        }
        if (update_->parsed()) {
            const int status =
                Edited(context, [&](CatalogueEditor e) { e.UpdateSection(id_, options.Fields()); });
            if (status == 0) context.out << "Updated home/" << id_ << "\n";
            return status;
        }
        // Reached for delete alone: add and update have returned above.
        const int status = Edited(context, [&](CatalogueEditor e) { e.DeleteSection(id_); });
        if (status == 0) context.out << "Deleted home/" << id_ << "\n";
        return status;
    }

  private:
    CLI::App *add_ = nullptr, *update_ = nullptr, *remove_ = nullptr;
    std::string id_;
    SectionOptions addOptions_, updateOptions_;
};

// The macro defines a constant whose initializer adds the command to PublishCommandRegistry during
// static initialization, together with a function that makes the object.
KAVLO_PUBLISH_COMMAND(UpdateCommand, "update",
                      "Change the named fields of a story; \"views\" and the rest stay");
KAVLO_PUBLISH_COMMAND(DeleteCommand, "delete",
                      "Delete a story (refused while home sections list it, unless --force)");
KAVLO_PUBLISH_COMMAND(SectionCommand, "section", "Add, change or delete a home section");

}  // namespace
}  // namespace kavlo
