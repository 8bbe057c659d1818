// kavlo-publish show: prints one document as typed JSON.
#include "PublishCommand.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/docstore/TypedJson.h"

namespace kavlo {
namespace {

class ShowCommand final : public PublishCommand {
public:
    void Configure(CLI::App& c) override {
        c.add_option("path", path_, "Document path, e.g. stories/ID or settings/app_settings")
            ->required();
    }

    int Run(PublishContext& context) override {
        std::string why;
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
        shown.Set("id", result.value.id);
        context.out << TypedJson::Write(shown) << "\n";
        return 0;
    }

private:
    std::string path_;
};

KAVLO_PUBLISH_COMMAND(ShowCommand, "show", "Print a document as typed JSON on one line");

}  // namespace
}  // namespace kavlo
