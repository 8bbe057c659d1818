#pragma once

#include <filesystem>
#include <string>

namespace kavlo {

class Typesetter;

// Writes a starting story folder: story.json, a first chapter in Markdown to replace, three
// painted pictures (in the story's own colours, from its identifier) and a .gitignore that keeps
// build/ out of version control. Throws StoryFolderError when the folder holds files already or
// cannot be written.
void WriteStartingFolder(const std::filesystem::path& folder, const std::string& id,
                         const std::string& name, const std::string& author,
                         const Typesetter& typesetter);

}  // namespace kavlo
