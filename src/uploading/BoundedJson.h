#pragma once

#include <rapidjson/document.h>

#include <string>

namespace kavlo {

// Parses JSON text that came from outside without recursion and with a bound on nesting, so
// that no input can exhaust the stack. Returns "" on success, else the cause in a few words
// ("nested more than 20 levels deep", "not JSON: Missing a comma ... at byte 41").
std::string ParseBoundedJson(const std::string& text, int maxDepth, rapidjson::Document& json);

}  // namespace kavlo
