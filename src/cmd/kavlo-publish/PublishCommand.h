#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "PublishCommandRegistry.h"
#include "PublishContext.h"

namespace kavlo {

// One subcommand of kavlo-publish. Each lives in a .cpp file of its own in this folder and
// registers itself with KAVLO_PUBLISH_COMMAND; nothing else needs to change to add one.
class PublishCommand {
  public:
    virtual ~PublishCommand() = default;
    // Declares the subcommand's options and arguments.
    virtual void Configure(CLI::App& command) = 0;
    // Runs after a successful parse; returns the exit code (0 done, 1 the store failed or had
    // nothing, 2 bad arguments). Must not write anything when its arguments are bad.
    virtual int Run(PublishContext& context) = 0;
};

}  // namespace kavlo

// Registers `Class` as the subcommand `name`; use it in the class's file, in its namespace.
#define KAVLO_PUBLISH_COMMAND(Class, name, description)                       \
    const bool kavloRegistered##Class = ::kavlo::PublishCommandRegistry::Add( \
        name, description,                                                    \
        [] { return std::unique_ptr<::kavlo::PublishCommand>(std::make_unique<Class>()); })
