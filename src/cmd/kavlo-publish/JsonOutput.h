#pragma once

#include <rapidjson/prettywriter.h>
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
    // Typed JSON text of a document, embedded as it stands.
    void Raw(const std::string& json) {
        writer_.RawValue(json.c_str(), json.size(), rapidjson::kObjectType);
    }
    std::string Text() const { return std::string(buffer_.GetString()) + "\n"; }

  private:
    rapidjson::StringBuffer buffer_;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer_;
};

}  // namespace kavlo
