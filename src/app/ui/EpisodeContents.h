#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pdf/PdfOutlineEntry.h"
#include "platform/pdf/PdfResult.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

class Button;
class PdfViewer;
class SceneObject;

// The reading screen's contents panel. Opened, it lists the contents of the episode shown: the
// entries of its PDF outline (the episode's title and its headings, each set in by its depth)
// or, for an episode whose file has no outline, its pages ("Page 1", "Page 2", ...). The row of
// the part being read (the last entry at or before the current page) stands out. A tap on a row
// goes to its place and closes the panel. The list is read again when the viewer shows another
// file (a file replaced at the same path keeps the list read before).
class EpisodeContents : public ComponentBase<EpisodeContents> {
  public:
    // Scene wiring.
    Ref<PdfViewer> viewer;
    Ref<SceneObject> panel;     // what opens and closes
    Ref<SceneObject> list;      // the rows' parent
    Ref<Button> rowTemplate;    // a row: a button whose first text below it is its label
    float indentPerLevel = 18;  // points each level of the outline is set in
    Color rowColor = Color::White();
    Color currentRowColor = Color::White();

    struct Entry {
        std::string title;
        int page = 0;   // zero-based
        float top = 0;  // the place on the page, a fraction of its height from its top
        int level = 0;
    };

    void Open();
    void Close();
    // Opens it when closed, closes it when open.
    void Toggle();
    bool IsOpen() const;

    // The rows listed now (empty until the document's contents have been read).
    const std::vector<Entry>& Entries() const { return entries_; }
    // The row of the part being read, or -1.
    int CurrentEntry() const;
    // Goes to entry `index` and closes the panel.
    void Choose(int index);

    static std::string PageTitle(int index) { return "Page " + std::to_string(index + 1); }

  private:
    void List(const PdfResult<std::vector<PdfOutlineEntry>>& outline);
    void ShowRows();
    void MarkCurrent();

    std::vector<Entry> entries_;
    std::vector<Ref<SceneObject>> rows_;
    std::string listedPath_;  // the file whose contents are listed
    uint64_t asked_ = 0;
};

}  // namespace kavlo
