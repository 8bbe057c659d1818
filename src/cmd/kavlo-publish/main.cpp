// kavlo-publish: the operator's command line for the catalogue.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "JsonFailure.h"
#include "PublishCommand.h"
#include "ToolsHandOff.h"
#include "cmd/common/CommandLine.h"
#include "cmd/common/DesktopFolders.h"
#include "platform/docstore/DocumentStoreFactory.h"
#include "platform/log/Log.h"

// Runs the kavlo-publish command line: it binds the global options to a shared context, lets each
// registered command add its own, parses, settles the data folder and configuration, then runs the
// chosen command. In the front build the process may instead be replaced by the tools program,
// either at once by command name or later when the store is not embedded. The order matters, since
// the store address can depend on the configuration, whose default place depends on the data
// folder.
int main(int argc, char** argv) {
#ifdef KAVLO_PUBLISH_FRONT
    kavlo::HandOffUnlessLight(argc, argv);
#endif
    // Information lines are the tool's output, errors go to standard error.
    kavlo::Log::SetSink([](kavlo::LogLevel level, const std::string& line) {
        (level == kavlo::LogLevel::Info ? std::cout : std::cerr) << line << std::endl;
    });

    kavlo::PublishContext context(std::cout, std::cerr);
    // Set before the options are declared, because capture_default_str() copies the value into the
    // help text at that moment.
    context.dataDir = kavlo::DesktopFolders::FromProcess(std::nullopt).data.string();
    CLI::App cli{"kavlo-publish: writes stories and home sections into the Kavlo catalogue"};
    cli.add_option("--store", context.storeUrl,
                   "Document store: sqlite:PATH or a postgresql:// URI (default: the embedded "
                   "catalogue of the data folder)");
    cli.add_option("--data-dir", context.dataDir, "Data folder")->capture_default_str();
    cli.add_option("--config", context.configFile, "Configuration file (JSON)");
    cli.add_flag("--create", context.create,
                 "Make the SQLite catalogue named by --store (or the configuration) when it does "
                 "not exist; without it an absent file is an error");
    cli.set_version_flag("--version", std::string("kavlo-publish ") + KAVLO_VERSION);
    cli.footer(
        "Exit status: 0 on success, 1 on a failure (the store or the file store failed, a "
        "check found problems, a change was refused; nothing is written when a check fails), "
        "2 on a usage error (bad options or identifiers).");
    cli.require_subcommand(1);
    cli.fallthrough();  // global options may follow the subcommand too

    // The parser keeps references to each command's fields. Holding commands by pointer keeps
    // those fields in place when the vector grows.
    struct Bound {
        CLI::App* app;
        std::unique_ptr<kavlo::PublishCommand> command;
    };
    std::vector<Bound> commands;
    for (const auto& entry : kavlo::PublishCommandRegistry::Entries()) {
        auto command = entry.make();
        CLI::App* sub = cli.add_subcommand(entry.name, entry.description);
        command->Configure(*sub);
        commands.push_back({sub, std::move(command)});
    }

    if (auto status = kavlo::ParseCommandLine(cli, argc, argv)) return *status;

    // Made absolute once: the catalogue's bucket paths and the app's downloads must not depend
    // on the folder a later command runs in.
    const kavlo::DesktopFolders folders =
        kavlo::DesktopFolders::FromProcess(std::filesystem::path(context.dataDir));
    context.dataDir = folders.data.string();
    // Only an existing file is picked up by default; a path given with --config is kept as it is.
    if (context.configFile.empty() && std::filesystem::is_regular_file(folders.ConfigFile()))
        context.configFile = folders.ConfigFile().string();
    // A configuration that cannot be read is a usage error, as for kavlo.
    try {
        // Called here for its exception, so a bad file ends with the usage status before any
        // command starts.
        context.Config();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return kavlo::kExitUsage;
    }
#ifdef KAVLO_PUBLISH_FRONT
    // Stays false when the address cannot be worked out, which leads to the same hand-off as a
    // server address.
    bool embedded = false;
    try {
        embedded = kavlo::DocumentStoreFactory::IsEmbedded(context.StoreUrl());
    } catch (const std::exception&) {
        // The tools program reports it, in its own words.
    }
    if (!embedded) kavlo::HandOff(argv);
#endif
    for (auto& bound : commands) {
        if (!bound.app->parsed()) continue;
        // Null for a command that declares no --json, which then counts as not asked for.
        const CLI::Option* json = bound.app->get_option_no_throw("--json");
        kavlo::JsonFailure failure(json && json->count() > 0);
        // Preset to failure so that a throwing command still passes through Finish() with a
        // non-zero status.
        int status = kavlo::kExitFailure;
        try {
            status = bound.command->Run(context);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
        return failure.Finish(status);
    }
    return kavlo::kExitUsage;
}
