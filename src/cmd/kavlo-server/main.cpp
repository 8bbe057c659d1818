// kavlo-server: the reader-facing service between readers and the catalogue's database.
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "cmd/common/CommandLine.h"
#include "platform/log/Log.h"
#include "platform/services/Configuration.h"
#include "server/KavloServer.h"
#include "server/SchemaMigration.h"

namespace {

// Starts the reader service or prepares its database, depending on the subcommand. main parses the
// options and loads the configuration; Serve() then lays command-line values over it, starts the
// server and sleeps until a stop signal, while migrate collects the owner's and the service's
// credentials and runs the schema migration. Exceptions from either path are logged in main and
// give the failure status, whereas missing or unreadable settings give the usage status.
int Serve(const kavlo::Configuration& config, const std::string& bind, int port) {
    auto settings = kavlo::ServerSettings::FromConfiguration(config);
    if (!bind.empty()) settings.http.bindAddress = bind;
    // Zero is a real choice (any free port), so "not given" has to be negative: -1 keeps the
    // configured port.
    if (port >= 0) settings.http.port = port;
    if (settings.database.connection.empty()) {
        std::cerr << "kavlo-server: no database: set server.database or KAVLO_SERVER_DB_URL"
                  << std::endl;
        return kavlo::kExitUsage;
    }
    // Blocking must come before the server is constructed. A thread started with these signals
    // unblocked could receive SIGTERM and end the process by the default action, and sigwait()
    // would never return.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started below inherits it
    kavlo::KavloServer server(settings);
    // Not fatal: after ten seconds without readiness the service carries on, only without its
    // cache.
    if (!server.WaitReady(std::chrono::seconds(10)))
        kavlo::Log::Error("Not listening for catalogue changes yet: serving without a cache");
    // The port is asked of the server, not the settings, because with port 0 the settings would
    // show 0 instead of the port in use.
    kavlo::Log::Info("kavlo-server listening on {0}:{1}", settings.http.bindAddress, server.port());
    int received = 0;
    // The main thread rests here for the life of the service; `server` is destroyed when the
    // function returns, after the stopping line is logged.
    sigwait(&signals, &received);
    kavlo::Log::Info("kavlo-server stopping");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string configFile, bind, ownerUrl, role = "kavlo_service";
    // Outside the range of ports, so Serve() can tell an absent --port from --port 0.
    int port = -1;
    CLI::App cli{"kavlo-server: the catalogue, short links and events for Kavlo readers"};
    cli.add_option("--config", configFile, "Configuration file (JSON)");
    cli.set_version_flag("--version", std::string("kavlo-server ") + KAVLO_VERSION);
    cli.footer(
        "Exit status: 0 when the service stopped on SIGTERM or SIGINT, or the migration is done; "
        "1 on a failure (the database cannot be reached, the port cannot be bound, the migration "
        "failed); 2 on a usage error (bad options, an unreadable configuration, no database "
        "named).");
    // One subcommand is compulsory, which is why the code after the serve test can take it to be
    // migrate.
    cli.require_subcommand(1);
    cli.fallthrough();
    CLI::App* serve = cli.add_subcommand("serve", "Serve readers over HTTP");
    serve->add_option("--bind", bind, "Address to listen on (server.bind)");
    serve->add_option("--port", port, "Port to listen on, 0 for any free one (server.port)");
    CLI::App* migrate = cli.add_subcommand(
        "migrate", "Create the tables, the change trigger and the service's role (as the owner)");
    migrate
        ->add_option("--database", ownerUrl,
                     "The owner's connection (default server.ownerDatabase); password from "
                     "KAVLO_OWNER_DB_PASSWORD")
        ->envname("KAVLO_OWNER_DB_URL");
    migrate->add_option("--role", role, "The service's database role")->capture_default_str();
    bool printSql = false;
    migrate->add_flag("--print-sql", printSql,
                      "Print every SQL statement as it runs (the service's password as '***')");
    if (auto status = kavlo::ParseCommandLine(cli, argc, argv)) return *status;
    kavlo::Configuration config;
    try {
        // Without --config the default-constructed configuration is used.
        if (!configFile.empty()) config = kavlo::Configuration::FromFile(configFile);
    } catch (const std::exception& e) {
        std::cerr << "kavlo-server: " << e.what() << std::endl;
        return kavlo::kExitUsage;
    }
    try {
        if (serve->parsed()) return Serve(config, bind, port);
        kavlo::SchemaMigration::Options options;
        // The order is --database, then KAVLO_OWNER_DB_URL (the parser fills it in when the option
        // is absent), then the configuration.
        options.owner.connection =
            ownerUrl.empty() ? config.GetString("server.ownerDatabase") : ownerUrl;
        // Neither password has a command-line option, which keeps them out of process listings and
        // shell history.
        options.owner.password =
            config.EnvOr("KAVLO_OWNER_DB_PASSWORD", "server.ownerDatabasePassword");
        options.serviceRole = role;
        options.servicePassword =
            config.EnvOr("KAVLO_SERVER_DB_PASSWORD", "server.databasePassword");
        if (options.owner.connection.empty()) {
            std::cerr << "kavlo-server migrate: name the owner's database with --database"
                      << std::endl;
            return kavlo::kExitUsage;
        }
        // Flushed after each statement, so when one fails the output already shows those echoed
        // before it.
        if (printSql)
            options.echo = [](const std::string& sql) { std::cout << sql << ";\n" << std::flush; };
        kavlo::SchemaMigration::Run(options);
        kavlo::Log::Info("The schema is ready; the service logs in as {0}", role);
        return 0;
    } catch (const std::exception& e) {
        kavlo::Log::Error(e.what());
        return kavlo::kExitFailure;
    }
}
