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

std::string ReaderDocument::Write(const User& user, const ReadingMarks& marks) {
    std::string text = Write(user);
    // A reader who never made a mark has the document as it was before marks were kept.
    if (marks.entries().empty() && marks.Reached().empty()) return text;
    text.pop_back();
    text += ",\"readingMarks\":";
    text += marks.ToJson(/*onService=*/true);
    text += '}';
    return text;
}

ReadingMarks ReaderDocument::ReadMarks(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return {};
    auto marks = doc.FindMember("readingMarks");
    if (marks == doc.MemberEnd()) return {};
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    marks->value.Accept(w);
    std::optional<ReadingMarks> read =
        ReadingMarks::FromJson(std::string(buffer.GetString(), buffer.GetSize()));
    if (!read) return {};
    read->MarkAllOnService();
    return *read;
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
