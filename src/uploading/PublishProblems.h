#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace kavlo {

// What the pre-flight checks found: one line per problem, each naming where it is. Nothing was
// written.
class PublishProblems : public std::runtime_error {
  public:
    explicit PublishProblems(std::vector<std::string> problems)
        : std::runtime_error(Join(problems)), problems_(std::move(problems)) {}
    const std::vector<std::string>& problems() const { return problems_; }

  private:
    static std::string Join(const std::vector<std::string>& problems) {
        std::string text;
        for (const auto& p : problems) text += (text.empty() ? "" : "\n") + p;
        return text;
    }
    std::vector<std::string> problems_;
};

}  // namespace kavlo
