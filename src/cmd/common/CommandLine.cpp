/*
 * Runs the CLI11 parser and turns its exceptions into an exit status and a message that names the
 * command and word at fault. On success the caller gets no status and carries on. On a usage error
 * the helpers find the deepest command chosen, build its full path and pick a word the parser left
 * over, and that word decides the message ahead of the exception's own text.
 */
#include "cmd/common/CommandLine.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace kavlo {

namespace {

// The innermost subcommand the words chose, where an unknown word is to be reported.
CLI::App* Innermost(CLI::App* app) {
    // Without arguments get_subcommands gives the subcommands that were parsed; with an empty
    // filter, as in CommandNames, it gives all that are defined.
    for (CLI::App* sub : app->get_subcommands())
        if (sub->parsed()) return Innermost(sub);
    return app;
}

std::string CommandNames(CLI::App& app) {
    std::string names;
    for (const CLI::App* sub : app.get_subcommands({})) {
        // CLI11 keeps option groups as subcommands without a name, and these are no commands to
        // offer.
        if (sub->get_name().empty()) continue;
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    return names;
}

std::string CommandPath(const CLI::App& app) {
    const CLI::App* parent = app.get_parent();
    // The root's name may be the path the program was started by, so its folders are dropped:
    // "/usr/bin/kavlo-publish" with "section" gives "kavlo-publish section".
    if (!parent) return std::filesystem::path(app.get_name()).filename().string();
    return CommandPath(*parent) + " " + app.get_name();
}

// The first word no option or command took, in any of the chosen commands.
std::optional<std::string> FirstLeftOver(CLI::App& cli) {
    const std::vector<std::string> left = cli.remaining(true);
    if (left.empty()) return std::nullopt;
    return left.front();
}

}  // namespace

std::optional<int> ParseCommandLine(CLI::App& cli, int argc, char** argv) {
    try {
        cli.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        // The help and version exceptions derive from ParseError, so their handlers must stay
        // above the general one, or asking for help would be reported as a usage error.
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        CLI::App& at = *Innermost(&cli);
        const std::string where = CommandPath(at);  // "kavlo-publish section"
        const auto word = FirstLeftOver(cli);
        // RequiredError also covers missing options, so only its text tells that a subcommand is
        // what is missing.
        const bool commandMissing = e.get_name() == "RequiredError" &&
                                    std::string(e.what()).find("subcommand") != std::string::npos;
        if (word && word->rfind("-", 0) == 0) {
            std::cerr << where << ": unknown option " << *word << "\n";
        } else if (word && !at.get_subcommands({}).empty()) {
            std::cerr << where << ": unknown command " << *word
                      << " (the commands: " << CommandNames(at) << ")\n";
        } else if (word) {
            std::cerr << where << ": unexpected argument " << *word << "\n";
        } else if (commandMissing) {
            std::cerr << where << ": a command is required (the commands: " << CommandNames(at)
                      << ")\n";
        } else {
            std::cerr << where << ": " << e.what() << "\n";
        }
        std::cerr << "Run with --help for more information.\n";
        // CLI11's own code for the error is not used, so every parse error ends with the same
        // status.
        return kExitUsage;
    }
}

}  // namespace kavlo
