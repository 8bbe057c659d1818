#include "app/classes/ReaderDocument.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace kavlo {

std::string ReaderDocument::Write(const User& user) {
    std::string text = user.ToJson();
    text.pop_back();  // the closing brace of the stored form
    text += ",\"changes\":";
    text += user.changes.ToJson(/*onService=*/true);
    text += '}';
    return text;
}

std::optional<User> ReaderDocument::Read(const std::string& text) {
    std::optional<User> user = User::FromJson(text);  // "changes" is not a profile property
    if (!user) return std::nullopt;
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    auto changes = doc.IsObject() ? doc.FindMember("changes") : doc.MemberEnd();
    if (doc.IsObject() && changes != doc.MemberEnd()) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        changes->value.Accept(w);
        if (auto read = ProfileChanges::FromJson(std::string(buffer.GetString(), buffer.GetSize())))
            user->changes = std::move(*read);
    }
    user->changes.MarkAllOnService();  // whatever the writer still had pending, the service holds

    return user;
}

}  // namespace kavlo
