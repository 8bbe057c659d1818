#pragma once

#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <string>

namespace kavlo {

// The --json output of a command: one JSON document, indented, ending in a newline.
class JsonOutput {
  public:
    JsonOutput() : writer_(buffer_) { writer_.SetIndent(' ', 2); }
    rapidjson::PrettyWriter<rapidjson::StringBuffer>& w() { return writer_; }
    void Key(const std::string& key) {
        writer_.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
    }
    void String(const std::string& text) {
        writer_.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    }
    void Field(const std::string& key, const std::string& text) {
        Key(key);
        String(text);
    }
    void Field(const std::string& key, int64_t number) {
        Key(key);
        writer_.Int64(number);
    }
    // Typed JSON text of a document, embedded indented like the rest; numbers keep their text.
    // False when `json` is not JSON (the output is then unusable).
    [[nodiscard]] bool Raw(const std::string& json) {
        Forward forward{writer_};
        rapidjson::StringStream in(json.c_str());
        rapidjson::Reader reader;
        return !reader
                    .Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(
                        in, forward)
                    .IsError();
    }
    std::string Text() const { return std::string(buffer_.GetString()) + "\n"; }

  private:
    // Passes a parsed document to a writer, numbers as the text they were given in.
    struct Forward {
        rapidjson::PrettyWriter<rapidjson::StringBuffer>& w;
        bool Null() { return w.Null(); }
        bool Bool(bool b) { return w.Bool(b); }
        bool Int(int i) { return w.Int(i); }
        bool Uint(unsigned u) { return w.Uint(u); }
        bool Int64(int64_t i) { return w.Int64(i); }
        bool Uint64(uint64_t u) { return w.Uint64(u); }
        bool Double(double d) { return w.Double(d); }
        bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
            return w.RawValue(text, length, rapidjson::kNumberType);
        }
        bool String(const char* text, rapidjson::SizeType length, bool) {
            return w.String(text, length);
        }
        bool StartObject() { return w.StartObject(); }
        bool Key(const char* text, rapidjson::SizeType length, bool) { return w.Key(text, length); }
        bool EndObject(rapidjson::SizeType) { return w.EndObject(); }
        bool StartArray() { return w.StartArray(); }
        bool EndArray(rapidjson::SizeType) { return w.EndArray(); }
    };
    rapidjson::StringBuffer buffer_;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer_;
};

}  // namespace kavlo
