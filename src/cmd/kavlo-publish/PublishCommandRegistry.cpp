/*
 * Keeps the process-wide list of subcommands, which static initialisers fill through Add and
 * callers read as a sorted copy through Entries.
 */
#include "PublishCommandRegistry.h"

#include <algorithm>

#include "PublishCommand.h"

namespace kavlo {

namespace {
std::vector<PublishCommandRegistry::Entry>& Storage() {
    // Made on first use, so a registration can run before the other statics of this file are set
    // up, whatever the order of files.
    static std::vector<PublishCommandRegistry::Entry> entries;
    return entries;
}
}  // namespace

bool PublishCommandRegistry::Add(std::string name, std::string description,
                                 std::function<std::unique_ptr<PublishCommand>()> make) {
    Storage().push_back({std::move(name), std::move(description), std::move(make)});
    return true;
}

std::vector<PublishCommandRegistry::Entry> PublishCommandRegistry::Entries() {
    auto entries = Storage();
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace kavlo
