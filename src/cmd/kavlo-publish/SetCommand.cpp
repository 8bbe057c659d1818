// kavlo-publish set: replaces a document from typed JSON (sections, settings).
#include "PublishCommand.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/docstore/TypedJson.h"

namespace kavlo {
namespace {

// Checks a document path and a typed JSON text, then hands both to the store as one write. The
// store is first asked for after both arguments have parsed, so a mistake in either exits with 2
// and leaves it unopened. A failed write exits with 1.
class SetCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("path", path_, "Document path, e.g. home/grid or settings/app_settings")
            ->required();
        c.add_option("json", json_,
                     "The whole document as typed JSON, e.g. "
                     "{\"index\": 1, \"t\": {\"$timestamp\": \"2026-01-01T00:00:00Z\"}}")
            ->required();
    }

    int Run(PublishContext& context) override {
        std::string why;
        // An empty result means the path does not name a document, and `why` then holds the reason
        // to print.
        auto path = DocumentPath::Document(path_, &why);
        if (!path) {
            context.err << why << "\n";
            return 2;
        }
        DocumentMap fields;
        try {
            fields = TypedJson::Parse(json_);
        } catch (const ConversionError& e) {
            context.err << e.what() << "\n";
            return 2;
        }
        auto result = context.Store().Set(path_, fields);
        if (!result.Ok()) {
            context.ReportFailure(result.ExceptionText());
            return 1;
        }
        // Prints the parsed path's own text, not the argument as typed.
        context.out << "Saved " << path->Text() << "\n";
        return 0;
    }

  private:
    std::string path_;
    std::string json_;
};

KAVLO_PUBLISH_COMMAND(SetCommand, "set", "Replace a document with typed JSON");

}  // namespace
}  // namespace kavlo
