#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavlo {

class PublishCommand;

// The subcommands of kavlo-publish, filled in by the static registrations of their files.
class PublishCommandRegistry {
  public:
    struct Entry {
        std::string name;
        std::string description;
        std::function<std::unique_ptr<PublishCommand>()> make;
    };

    static bool Add(std::string name, std::string description,
                    std::function<std::unique_ptr<PublishCommand>()> make);
    // In name order.
    static std::vector<Entry> Entries();
};

}  // namespace kavlo
