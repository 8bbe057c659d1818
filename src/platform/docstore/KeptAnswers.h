#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kavlo {

// The service's last answers kept on disk, so that the app opens with the last catalogue when
// the service cannot be reached and revalidates with If-None-Match when it can. One file per
// request (named by a hash of it, holding the request itself to rule out collisions), replaced
// atomically. Any thread.
class KeptAnswers {
  public:
    struct Answer {
        std::string etag;
        std::string body;
    };

    explicit KeptAnswers(std::filesystem::path folder);

    std::optional<Answer> Find(const std::string& request) const;
    // Failures to write are ignored: the answer is only fetched again next time.
    void Keep(const std::string& request, const Answer& answer) const;
    void Forget(const std::string& request) const;

  private:
    std::filesystem::path FileOf(const std::string& request) const;

    std::filesystem::path folder_;
};

}  // namespace kavlo
