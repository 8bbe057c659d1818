/*
 * Parses JSON text of limited size and depth into a rapidjson document and answers dotted-key
 * lookups on it. Text passes the byte limit, the nesting limit and then the parser, and must have
 * an object at its root, because lookups start there. Getters go through Find, which leaves the
 * document unchanged; setters go through Ensure, which creates what the path lacks. GetString,
 * GetInt, GetDouble and GetBool answer a wrong type with the fallback, whereas GetNumber and
 * GetWholeNumber throw. Copies of a Configuration share one document, so a setter on one copy
 * shows in the others.
 */
#include "platform/services/Configuration.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavlo {

// A new rapidjson document holds null, and FindMember needs an object, so an empty object is set
// for lookups and setters that come before any parsing.
Configuration::Configuration() : doc_(std::make_shared<rapidjson::Document>()) {
    doc_->SetObject();
}

namespace {

// How deep the text nests, counted over its brackets outside strings; stops past `limit`.
int NestingDepth(const std::string& json, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false;
    // Ends once `deepest` passes `limit`, so the result is exact only up to there: with limit 32,
    // a text of 1000 opening brackets returns 33.
    for (size_t i = 0; i < json.size() && deepest <= limit; ++i) {
        const char c = json[i];
        if (inString) {
            // Skips the escaped character too: the quote in \" does not end the string, so a
            // bracket after it stays uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// The shortest text that reads back as the same double, whatever the locale. to_chars writes no
// terminating zero, so the returned end pointer sets the length.
std::string NumberText(double value) {
    char buffer[40];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Does not return, so callers can use the value after the check. A message ends, for example,
// "must be a number from 0 to 1; it is 3".
[[noreturn]] void WrongShape(const std::string& key, const std::string& expected,
                             const std::string& found) {
    throw std::invalid_argument("The configuration's " + key + " must be " + expected + "; it is " +
                                found);
}

}  // namespace

Configuration Configuration::FromText(const std::string& json) {
    // Comes first, so that the scan and the parse below see at most 1048576 bytes; exactly that
    // many still pass.
    if (json.size() > MaxBytes)
        throw std::runtime_error("The configuration has " + std::to_string(json.size()) +
                                 " bytes, more than " + std::to_string(MaxBytes));
    // The iterative parser has no depth limit of its own, so this check sets it: 32 levels pass,
    // 33 throw.
    if (NestingDepth(json, MaxDepth) > MaxDepth)
        throw std::runtime_error("The configuration nests deeper than " + std::to_string(MaxDepth) +
                                 " levels");
    Configuration config;
    // The default number reading: settings need no last-bit exactness, and the full-precision
    // reading misreads some long mantissas and exponents (and can crash on them).
    config.doc_->Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
        json.c_str(), json.size());
    // A text such as [1] is valid JSON and parses without error, but Find and Ensure need an
    // object at the root.
    if (config.doc_->HasParseError() || !config.doc_->IsObject())
        throw std::runtime_error(std::string("The configuration is not a JSON object: ") +
                                 rapidjson::GetParseError_En(config.doc_->GetParseError()));
    return config;
}

Configuration Configuration::FromFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read the configuration file " + file.string());
    std::stringstream buffer;
    // An empty file gives an empty text, which the parser refuses, so it throws instead of
    // counting as "no settings".
    buffer << in.rdbuf();
    try {
        return FromText(buffer.str());
    } catch (const std::exception& e) {
        // Throws again with the path in front, since FromText does not know which file the text
        // came from.
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

// Walks the key part by part. For "store.url" the dot is at 5: "store" is looked up in the root,
// `start` becomes 6, and "url" is looked up in the value found. The pointer leads into the
// document, so use it before the document changes.
const rapidjson::Value* Configuration::Find(const std::string& key) const {
    const rapidjson::Value* node = doc_.get();
    size_t start = 0;
    while (node && node->IsObject()) {
        size_t dot = key.find('.', start);
        std::string part =
            key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        auto it = node->FindMember(part.c_str());
        if (it == node->MemberEnd()) return nullptr;
        node = &it->value;
        if (dot == std::string::npos) return node;
        start = dot + 1;
    }
    // Reached when the path goes on below a value that is not an object, such as "store.url" where
    // "store" is a number.
    return nullptr;
}

// Makes the same walk as Find but adds missing members as empty objects, so the last one is an
// empty object until the setter overwrites it.
rapidjson::Value& Configuration::Ensure(const std::string& key) {
    auto& alloc = doc_->GetAllocator();
    rapidjson::Value* node = doc_.get();
    size_t start = 0;
    for (;;) {
        size_t dot = key.find('.', start);
        std::string part =
            key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        auto it = node->FindMember(part.c_str());
        // The name is copied into the document's allocator because `part` ends with this turn of
        // the loop. AddMember moves `child` away and leaves it null, so the new member has to be
        // looked up again.
        if (it == node->MemberEnd()) {
            rapidjson::Value name(part.c_str(), alloc);
            rapidjson::Value child(rapidjson::kObjectType);
            node->AddMember(name, child, alloc);
            it = node->FindMember(part.c_str());
        }
        if (dot == std::string::npos) return it->value;
        // A plain value in the way is lost: with "store" at 5, setting "store.url" replaces the 5
        // by an object.
        if (!it->value.IsObject()) it->value.SetObject();
        node = &it->value;
        start = dot + 1;
    }
}

std::string Configuration::GetString(const std::string& key, const std::string& fallback) const {
    const auto* v = Find(key);
    return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : fallback;
}

int64_t Configuration::GetInt(const std::string& key, int64_t fallback) const {
    const auto* v = Find(key);
    // A number written as 2.0 is stored as a double and gives the fallback here, though
    // GetWholeNumber accepts it.
    return v && v->IsInt64() ? v->GetInt64() : fallback;
}

double Configuration::GetDouble(const std::string& key, double fallback) const {
    const auto* v = Find(key);
    return v && v->IsNumber() ? v->GetDouble() : fallback;
}

double Configuration::GetNumber(const std::string& key, double fallback, double min,
                                double max) const {
    const auto* v = Find(key);
    // Only an absent key gives the fallback, which is not held against the range. A key set to
    // null is present and throws below.
    if (!v) return fallback;
    const std::string expected = "a number from " + NumberText(min) + " to " + NumberText(max);
    if (!v->IsNumber()) WrongShape(key, expected, "not a number");
    const double value = v->GetDouble();
    // NaN makes both range comparisons false and would pass without the isfinite test.
    if (!std::isfinite(value) || value < min || value > max)
        WrongShape(key, expected, NumberText(value));
    return value;
}

int64_t Configuration::GetWholeNumber(const std::string& key, int64_t fallback, int64_t min,
                                      int64_t max) const {
    const auto* v = Find(key);
    if (!v) return fallback;
    const std::string expected =
        "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    if (!v->IsNumber()) WrongShape(key, expected, "not a number");
    // Compared as integers, because beyond 2^53 neighbouring whole numbers can become the same
    // double.
    if (v->IsInt64()) {
        const int64_t value = v->GetInt64();
        if (value < min || value > max) WrongShape(key, expected, std::to_string(value));
        return value;
    }
    // Numbers with a fraction or exponent, and integers too large for int64_t, get here. 2e3
    // equals its floor and returns 2000; 1.5 differs from its floor 1 and throws. 2^63 is excluded
    // as one more than the largest int64_t, while -2^63 is the smallest and allowed. The largest
    // int64_t itself rounds up to 2^63 as a double, so comparing with `max` alone would let 2^63
    // through.
    const double value = v->GetDouble();
    // Compared as doubles before any conversion: a double beyond int64_t has no integer value.
    if (!std::isfinite(value) || value != std::floor(value) || value >= 0x1p63 || value < -0x1p63 ||
        value < static_cast<double>(min) || value > static_cast<double>(max))
        WrongShape(key, expected, NumberText(value));
    return static_cast<int64_t>(value);
}

bool Configuration::GetBool(const std::string& key, bool fallback) const {
    const auto* v = Find(key);
    return v && v->IsBool() ? v->GetBool() : fallback;
}

bool Configuration::Has(const std::string& key) const { return Find(key) != nullptr; }

void Configuration::SetString(const std::string& key, const std::string& value) {
    // The allocator argument makes rapidjson copy the text, so `value` need not outlive the call.
    Ensure(key).SetString(value.c_str(), static_cast<rapidjson::SizeType>(value.size()),
                          doc_->GetAllocator());
}

void Configuration::SetDouble(const std::string& key, double value) {
    Ensure(key).SetDouble(value);
}

std::string Configuration::EnvOr(const char* variable, const std::string& key,
                                 const std::string& fallback) const {
    const char* env = std::getenv(variable);
    if (env && *env) return env;
    return GetString(key, fallback);
}

}  // namespace kavlo
