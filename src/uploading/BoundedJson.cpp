/*
 * Runs rapidjson's iterative reader through a filter that counts open objects and arrays, and lets
 * the Document build itself from the events passed on. The filter ends the parse by returning
 * false, which the reader reports as an error like any other, so a separate flag carries the real
 * cause out to the message.
 */
#include "uploading/BoundedJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace kavlo {
namespace {

// Passes the reader's events on to `Handler`, stopping the parse past `maxDepth` levels.
template <typename Handler>
struct DepthLimit {
    Handler& next;
    int maxDepth;
    int depth = 0;
    bool tooDeep = false;

    bool Null() { return next.Null(); }
    bool Bool(bool b) { return next.Bool(b); }
    bool Int(int i) { return next.Int(i); }
    bool Uint(unsigned u) { return next.Uint(u); }
    bool Int64(int64_t i) { return next.Int64(i); }
    bool Uint64(uint64_t u) { return next.Uint64(u); }
    bool Double(double d) { return next.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
        return next.RawNumber(s, n, copy);
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return next.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return next.Key(s, n, copy); }
    bool StartObject() { return Enter() && next.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { return --depth, next.EndObject(n); }
    bool StartArray() { return Enter() && next.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return --depth, next.EndArray(n); }

    // Counts before the handler sees the event. With maxDepth 2, "[[[" passes two brackets and
    // stops at the third, when depth becomes 3; "[[],[]]" passes, since each end event takes its
    // level off again.
    bool Enter() {
        if (++depth <= maxDepth) return true;
        tooDeep = true;
        return false;
    }
};

}  // namespace

std::string ParseBoundedJson(const std::string& text, int maxDepth, rapidjson::Document& json) {
    // The reader would stop at a NUL byte as if the text ended there.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) return "not JSON: a NUL byte at byte " + std::to_string(nul);
    bool tooDeep = false;
    rapidjson::ParseResult result;
    auto generate = [&](auto& handler) {
        DepthLimit<std::remove_reference_t<decltype(handler)>> limit{handler, maxDepth};
        rapidjson::StringStream in(text.c_str());
        rapidjson::Reader reader;
        result = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag>(
            in, limit);
        tooDeep = limit.tooDeep;
        return !result.IsError();
    };
    // Populate calls generate at once with the document as handler, and takes over the parsed root
    // only if it returns true; on failure `json` keeps the value it had.
    json.Populate(generate);
    // Tested first: a parse stopped by the limit is also an error, and would otherwise be reported
    // as broken JSON.
    if (tooDeep) return "nested more than " + std::to_string(maxDepth) + " levels deep";
    if (result.IsError())
        return std::string("not JSON: ") + rapidjson::GetParseError_En(result.Code()) +
               " at byte " + std::to_string(result.Offset());
    return "";
}

}  // namespace kavlo
