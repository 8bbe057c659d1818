#include "platform/services/Configuration.h"

#include <rapidjson/error/en.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavlo {

Configuration::Configuration() : doc_(std::make_shared<rapidjson::Document>()) {
    doc_->SetObject();
}

Configuration Configuration::FromText(const std::string& json) {
    Configuration config;
    config.doc_->Parse<rapidjson::kParseFullPrecisionFlag>(json.c_str(), json.size());
    if (config.doc_->HasParseError() || !config.doc_->IsObject())
        throw std::runtime_error(std::string("The configuration is not a JSON object: ") +
                                 rapidjson::GetParseError_En(config.doc_->GetParseError()));
    return config;
}

Configuration Configuration::FromFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read the configuration file " + file.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    try {
        return FromText(buffer.str());
    } catch (const std::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

const rapidjson::Value* Configuration::Find(const std::string& key) const {
    const rapidjson::Value* node = doc_.get();
    size_t start = 0;
    while (node && node->IsObject()) {
        size_t dot = key.find('.', start);
        std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        auto it = node->FindMember(part.c_str());
        if (it == node->MemberEnd()) return nullptr;
        node = &it->value;
        if (dot == std::string::npos) return node;
        start = dot + 1;
    }
    return nullptr;
}

rapidjson::Value& Configuration::Ensure(const std::string& key) {
    auto& alloc = doc_->GetAllocator();
    rapidjson::Value* node = doc_.get();
    size_t start = 0;
    for (;;) {
        size_t dot = key.find('.', start);
        std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        auto it = node->FindMember(part.c_str());
        if (it == node->MemberEnd()) {
            rapidjson::Value name(part.c_str(), alloc);
            rapidjson::Value child(rapidjson::kObjectType);
            node->AddMember(name, child, alloc);
            it = node->FindMember(part.c_str());
        }
        if (dot == std::string::npos) return it->value;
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
    return v && v->IsInt64() ? v->GetInt64() : fallback;
}

double Configuration::GetDouble(const std::string& key, double fallback) const {
    const auto* v = Find(key);
    return v && v->IsNumber() ? v->GetDouble() : fallback;
}

bool Configuration::GetBool(const std::string& key, bool fallback) const {
    const auto* v = Find(key);
    return v && v->IsBool() ? v->GetBool() : fallback;
}

bool Configuration::Has(const std::string& key) const { return Find(key) != nullptr; }

void Configuration::SetString(const std::string& key, const std::string& value) {
    Ensure(key).SetString(value.c_str(), static_cast<rapidjson::SizeType>(value.size()),
                          doc_->GetAllocator());
}

void Configuration::SetDouble(const std::string& key, double value) { Ensure(key).SetDouble(value); }

std::string Configuration::EnvOr(const char* variable, const std::string& key,
                                 const std::string& fallback) const {
    const char* env = std::getenv(variable);
    if (env && *env) return env;
    return GetString(key, fallback);
}

}  // namespace kavlo
