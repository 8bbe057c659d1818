#pragma once

namespace kavlo {

// kavlo-publish is two programs: this light front, which runs the commands that only read and
// write documents (show, list, set, story, grid, update, delete, section) and links nothing
// else, and kavlo-publish-tools, which runs every command (typesetting, file stores, PDF and
// picture checks, push, statistics) and loads those libraries. For any other command line (help,
// version, errors included) the front hands the whole command line over to the tools program.
// Returns only when the command is the front's own; exits 127 when the tools cannot start.
void HandOffUnlessLight(int argc, char** argv);
// The front also links the embedded store only: a command line whose store is a server (or
// whose store address cannot be worked out) goes to the tools program whole. Does not return.
[[noreturn]] void HandOff(char** argv);

}  // namespace kavlo
