/*
 * Links each thread's live scopes into a stack through `outer_`; they must therefore end in
 * reverse order of creation.
 */
#include "platform/log/LogScope.h"

namespace kavlo {
namespace {

thread_local const LogScope* innermost = nullptr;

}  // namespace

LogScope::LogScope(const std::string& tag) : tag_(tag), outer_(innermost) { innermost = this; }

LogScope::~LogScope() { innermost = outer_; }

const std::string* LogScope::Current() { return innermost ? &innermost->tag_ : nullptr; }

}  // namespace kavlo
