// kavlo-publish push: sends one push message to every reader or to one install.
#include <map>

#include "PublishCommand.h"
#include "platform/push/PushPublisher.h"
#include "platform/push/PushSettings.h"
#include "platform/services/Configuration.h"

namespace kavlo {
namespace {

// Turns repeated KEY=VALUE options into the data of one push message and sends it through the
// configured broker. Run checks the input first: data entries, then a story id if present, then
// the token. Bad input therefore exits with 2 before the configuration is read, and a missing
// broker exits with 1 before a publisher exists. The message goes out in a single Publish call,
// whose result decides the exit status.
class PushCommand final : public PublishCommand {
  public:
    void Configure(CLI::App& c) override {
        c.add_option("--token", token_,
                     "The registration token of one install (default: every reader)");
        c.add_option("--data", data_, "One data entry KEY=VALUE, e.g. story=ID (repeatable)")
            ->required();
        c.add_option("--from", from_, "The sender the app logs")->capture_default_str();
        c.add_option("--title", title_, "The notification's title the desktop shows");
        c.add_option("--body", body_, "The notification's text the desktop shows");
    }

    int Run(PublishContext& context) override {
        PushMessage message{from_, {}, title_, body_};
        for (const std::string& entry : data_) {
            // Splits at the first '=', so "note=a=b" gives the key "note" and the value "a=b".
            // "note=" passes with an empty value, while "=x" has no key and is refused.
            const size_t equals = entry.find('=');
            if (equals == std::string::npos || equals == 0) {
                context.err << "A data entry is KEY=VALUE, not \"" << entry << "\"\n";
                return 2;
            }
            const std::string key = entry.substr(0, equals);
            // emplace keeps the first entry and returns false for a repeated key, so a duplicate
            // is an error and not a silently dropped value.
            if (!message.data.emplace(key, entry.substr(equals + 1)).second) {
                context.err << "The data key \"" << key << "\" is given twice\n";
                return 2;
            }
        }
        if (auto story = message.data.find("story");
            story != message.data.end() && !context.ValidIdentifier(story->second, "story id"))
            return 2;
        // Stays empty when --token is left out, which addresses every reader.
        std::optional<std::string> token;
        if (!token_.empty()) {
            if (!IsValidPushToken(token_)) {
                context.err << "A registration token is 16 to 128 letters and digits\n";
                return 2;
            }
            token = token_;
        }

        PushSettings settings = PushSettings::FromConfiguration(context.Config());
        if (!settings.Configured()) {
            context.err << "No push broker is configured (push.host in the configuration)\n";
            return 1;
        }
        PushPublisher publisher(std::move(settings));
        const PushPublishResult sent = publisher.Publish(token, message);
        if (!sent.Ok()) {
            context.ReportFailure("The push message was not sent: " + sent.message);
            // A message refused as invalid counts as a usage error (2), other send failures as 1.
            return sent.code == PushErrorCode::InvalidArgument ? 2 : 1;
        }
        context.out << (token ? "Sent to one install" : "Sent to every reader") << "\n";
        return 0;
    }

  private:
    std::string token_;
    std::vector<std::string> data_;
    std::string title_, body_;
    std::string from_ = "kavlo-publish";
};

KAVLO_PUBLISH_COMMAND(PushCommand, "push", "Send a push message (its data names a story to open)");

}  // namespace
}  // namespace kavlo
