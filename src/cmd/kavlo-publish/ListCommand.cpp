// kavlo-publish list: prints every document of a collection, one typed JSON line each.
#include <stdexcept>

#include "DocumentLine.h"
#include "JsonOutput.h"
#include "PublishCommand.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/docstore/TypedJson.h"

namespace kavlo {
namespace {

// Streams the collection through a callback that adds the identifier to each document. Plain
// output is written in batches as it arrives; JSON output is collected in one array and written at
// the end, once the listing has succeeded.
class ListCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("collection", collection_, "Collection path, e.g. stories or home")
            ->required();
        c.add_flag("--json", json_, "One JSON array of the documents instead of a line each");
    }

    int Run(PublishContext& context) override {
        std::string why;
        if (!DocumentPath::Collection(collection_, &why)) {
            context.err << why << "\n";
            return 2;
        }
        // The stored text passed through; a document of another form is read and written.
        JsonOutput out;
        if (json_) out.w().StartArray();
        // `line` is cleared and reused for each document, which keeps its memory from being
        // allocated anew every time.
        std::string line, lines;  // `lines`: what is not yet written out
        bool written = true;
        auto result = context.Store().ListStored(
            collection_, [&](std::string_view id, std::string_view typedJson) {
                line.clear();
                if (!DocumentLine::AppendWithId(line, typedJson, id)) {
                    DocumentMap shown = TypedJson::Parse(std::string(typedJson));
                    shown.Set("id", std::string(id));
                    line = TypedJson::Write(shown);
                }
                if (json_) {
                    // After one failure the && skips further documents, as the JSON text is no
                    // longer usable. The callback cannot stop the listing, so the flag is looked
                    // at afterwards.
                    written = written && out.Raw(line);
                    return;
                }
                lines.append(line) += '\n';
                // Writing out once more than 1048576 bytes are waiting saves many small writes and
                // keeps a large collection from piling up in memory.
                if (lines.size() > (1 << 20)) {
                    context.out << lines;
                    lines.clear();
                }
            });
        // Writes the rest before the result is tested, so a listing that breaks off still shows
        // the documents it reached. With --json `lines` is empty and a failure prints no partial
        // array.
        context.out << lines;
        if (!result.Ok()) {
            context.ReportFailure(result.ExceptionText());
            return 1;
        }
        if (!written) throw std::runtime_error("A stored document does not write as JSON");
        if (json_) {
            out.w().EndArray();
            context.out << out.Text();
        }
        return 0;
    }

  private:
    std::string collection_;
    bool json_ = false;
};

KAVLO_PUBLISH_COMMAND(ListCommand, "list",
                      "Print every document of a collection in the store's order");

}  // namespace
}  // namespace kavlo
