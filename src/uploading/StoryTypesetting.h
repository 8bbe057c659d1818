#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "uploading/StoryFolder.h"

namespace kavlo {

class OpenedFile;
class Typesetter;

// One episode ready to upload: its PDF (typeset into the folder's build/ or given as the source)
// and the title its row shows.
struct PreparedEpisode {
    int number = 0;
    std::string title;
    std::filesystem::path pdf;
    std::shared_ptr<OpenedFile> source;  // a PDF source, held open: `pdf` names it
};

// Typesets the chapter texts of a story folder into build/ep<n>.pdf, only those whose inputs
// (the text, the story's name and author, the number) changed since they were last typeset:
// build/typeset.json keeps a hash of each one's inputs. PDF sources are used as they are.
// Sources are read through FolderFiles (nothing outside the folder); build/ must be a folder of
// its own inside it.
class StoryTypesetting {
  public:
    StoryTypesetting(const StoryFolder& story, const Typesetter& typesetter,
                     PublishLimits limits = {});

    // Throws StoryFolderError for a source that cannot be read or set (the message names it).
    std::vector<PreparedEpisode> Run();
    int typesetCount() const { return typeset_; }
    int upToDateCount() const { return upToDate_; }

    std::filesystem::path BuildFolder() const { return story_.root / "build"; }

  private:
    const StoryFolder& story_;
    const Typesetter& typesetter_;
    PublishLimits limits_;
    int typeset_ = 0;
    int upToDate_ = 0;
};

}  // namespace kavlo
