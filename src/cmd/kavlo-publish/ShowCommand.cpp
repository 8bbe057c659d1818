// kavlo-publish show: prints one document as typed JSON.
#include <stdexcept>

#include "JsonOutput.h"
#include "PublishCommand.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/docstore/TypedJson.h"

namespace kavlo {
namespace {

// Checks the path, reads that document from the store and prints it as typed JSON, with status 2
// for a bad path and 1 for a failed read or an absent document. The default output is one line;
// --json passes the same text through JsonOutput to indent it.
class ShowCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("path", path_, "Document path, e.g. stories/ID or settings/app_settings")
            ->required();
        c.add_flag("--json", json_, "The same document indented, one field a line");
    }

    int Run(PublishContext& context) override {
        std::string why;
        // Tested before Store() is called, so a mistyped path opens no catalogue and no
        // connection.
        if (!DocumentPath::Document(path_, &why)) {
            context.err << why << "\n";
            return 2;
        }
        auto result = context.Store().Get(path_);
        if (!result.Ok()) {
            context.ReportFailure(result.ExceptionText());
            return 1;
        }
        if (!result.value.exists) {
            context.err << "no document at " << path_ << "\n";
            return 1;
        }
        // As the app sees it: the identifier under "id".
        DocumentMap shown(result.value.fields.Fields());
        // Set on the local map only; nothing goes back to the store.
        shown.Set("id", result.value.id);
        if (json_) {
            JsonOutput out;
            // Raw() refuses text it cannot take; the throw ends in main, which prints it and exits
            // with the failure status.
            if (!out.Raw(TypedJson::Write(shown)))
                throw std::runtime_error("A stored document does not write as JSON");
            context.out << out.Text();
        } else {
            context.out << TypedJson::Write(shown) << "\n";
        }
        return 0;
    }

  private:
    std::string path_;
    bool json_ = false;
};

KAVLO_PUBLISH_COMMAND(ShowCommand, "show", "Print a document as typed JSON on one line");

}  // namespace
}  // namespace kavlo
