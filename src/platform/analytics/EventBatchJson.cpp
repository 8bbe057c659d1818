/*
 * Turns a batch of events into JSON text and back. Write puts the same keys in each event, with
 * null where there is no value, and Read accepts an absent key as well as null for the parameter's
 * members. Numbers pass through NumberText and ParseNumber as JSON strings, because JSON's own
 * numbers have no NaN or infinity. Read fills its outputs as it goes, so after an exception they
 * may hold part of the batch and must not be used.
 */
#include "platform/analytics/EventBatchJson.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/analytics/EventTime.h"

namespace kavlo {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The explicit length keeps a NUL inside the text from ending it early.
void String(Writer& w, const std::string& text) {
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

// NaN and the infinities are handled first because to_chars spells them differently. Without a
// precision, to_chars gives the shortest exact form, at most 24 characters for a double, so the
// buffer cannot run out.
std::string EventBatchJson::NumberText(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
}

// The end check refuses trailing characters, as in "1.5x", which from_chars alone would accept up
// to the x. Empty text, a leading space and an overflowing number such as "1e999" fail through ec.
double EventBatchJson::ParseNumber(const std::string& text) {
    if (text == "NaN") return std::nan("");
    if (text == "Infinity") return HUGE_VAL;
    if (text == "-Infinity") return -HUGE_VAL;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("\"number\" is not a number: " + text);
    return value;
}

namespace {

// The object must already be known to be a JSON object. The copy uses the stored length, so a text
// with an escaped NUL is seen whole and refused, not cut short.
std::string Text(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString())
        throw std::invalid_argument(std::string("\"") + name + "\" is missing or not a text");
    std::string text(it->value.GetString(), it->value.GetStringLength());
    if (text.find('\0') != std::string::npos)
        throw std::invalid_argument(std::string("\"") + name + "\" holds a NUL character");
    return text;
}

// Absent and null mean the same here; a value of another type still throws, through Text.
std::optional<std::string> OptionalText(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || it->value.IsNull()) return std::nullopt;
    return Text(object, name);
}

}  // namespace

std::string EventBatchJson::Write(const std::string& batchId,
                                  const std::vector<AnalyticsEvent>& events) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("batch");
    String(w, batchId);
    w.Key("events");
    w.StartArray();
    for (const auto& e : events) {
        w.StartObject();
        w.Key("time");
        String(w, FormatEventTime(e.time, 9));
        w.Key("installId");
        String(w, e.installId);
        w.Key("name");
        String(w, e.name);
        w.Key("parameterName");
        if (e.parameter)
            String(w, e.parameter->name);
        else
            w.Null();
        // At most one of these pointers is set, and both are null without a parameter. That gives
        // the "exactly one of text and number" that Read demands.
        const std::string* text =
            e.parameter ? std::get_if<std::string>(&e.parameter->value) : nullptr;
        const double* number = e.parameter ? std::get_if<double>(&e.parameter->value) : nullptr;
        w.Key("text");
        if (text)
            String(w, *text);
        else
            w.Null();
        w.Key("number");
        if (number)
            String(w, NumberText(*number));
        else
            w.Null();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

void EventBatchJson::Read(const std::string& text, std::string& batchId,
                          std::vector<AnalyticsEvent>& events) {
    rapidjson::Document doc;
    // Without this flag RapidJSON would let malformed UTF-8 inside strings through.
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    if (doc.HasParseError())
        throw std::invalid_argument(std::string("The body is not JSON: ") +
                                    rapidjson::GetParseError_En(doc.GetParseError()));
    if (!doc.IsObject()) throw std::invalid_argument("The body is not a JSON object");
    batchId = Text(doc, "batch");
    if (batchId.empty() || batchId.size() > 64 ||
        batchId.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
        throw std::invalid_argument("\"batch\" must be 1 to 64 letters and digits");
    auto list = doc.FindMember("events");
    if (list == doc.MemberEnd() || !list->value.IsArray())
        throw std::invalid_argument("\"events\" is missing or not a list");
    events.clear();
    for (const auto& item : list->value.GetArray()) {
        if (!item.IsObject()) throw std::invalid_argument("An event is not an object");
        AnalyticsEvent event;
        const auto time = ParseEventTime(Text(item, "time"));
        if (!time) throw std::invalid_argument("An event's \"time\" is not a UTC time");
        event.time = *time;
        event.installId = Text(item, "installId");
        event.name = Text(item, "name");
        if (event.name.empty()) throw std::invalid_argument("An event has no name");
        // Without a parameter name, "text" and "number" are not looked at, whatever they hold.
        if (auto parameter = OptionalText(item, "parameterName")) {
            const auto textValue = OptionalText(item, "text");
            const auto numberValue = OptionalText(item, "number");
            if (textValue.has_value() == numberValue.has_value())
                throw std::invalid_argument(
                    "A parameter needs exactly one of \"text\" and \"number\"");
            // Both branches are wrapped in AnalyticsValue because a string and a double have no
            // common type for the conditional.
            event.parameter = AnalyticsParameter{
                *parameter,
                textValue ? AnalyticsValue(*textValue) : AnalyticsValue(ParseNumber(*numberValue))};
        }
        events.push_back(std::move(event));
    }
}

}  // namespace kavlo
