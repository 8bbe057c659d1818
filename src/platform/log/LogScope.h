#pragma once

#include <string>

namespace kavlo {

// While it lives, every line the current thread logs starts with `tag` ("[tag] message"), so
// that the lines of one piece of work (a request) can be picked out of a shared log. Scopes
// nest; the innermost one tags. Lives on the stack of the thread it tags; `tag` is not copied
// and must outlive it.
class LogScope {
  public:
    explicit LogScope(const std::string& tag);
    ~LogScope();
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

    // The tag of the innermost scope of this thread, or none.
    static const std::string* Current();

  private:
    const std::string& tag_;
    const LogScope* const outer_;
};

}  // namespace kavlo
