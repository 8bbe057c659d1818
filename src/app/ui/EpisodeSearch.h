#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pdf/PdfResult.h"
#include "platform/pdf/PdfTextHit.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class InputField;
class PdfViewer;
class SceneObject;
class Text;

// Search in the episode shown, over its PDF's text layer. Opened (Ctrl+F on the reading screen,
// or its search button), it shows its bar with the keyboard in the field. Every change of the
// text searches the whole episode off the main thread; only the answer to the latest text is
// shown: every hit marked on the pages, the first hit at or after the page being read made the
// current one (marked apart, and scrolled to), and the count ("3 of 12", or that nothing
// matches). Enter goes to the next hit, Shift+Enter to the previous one, both round the ends
// and both keep the keyboard in the field. Closing (Escape, the Close button) takes the marks
// away; the text stays for the next opening, which searches it again.
class EpisodeSearch : public ComponentBase<EpisodeSearch> {
  public:
    // Scene wiring.
    Ref<PdfViewer> viewer;
    Ref<SceneObject> panel;  // the bar that opens and closes
    Ref<InputField> field;
    Ref<Text> countText;

    void Start() override;

    void Open();
    void Close();
    bool IsOpen() const;
    // Searches the episode for `text` (the field's text as it changes).
    void Search(const std::string& text);
    void Next();
    void Previous();

    const std::vector<PdfTextHit>& Hits() const { return hits_; }
    int CurrentHit() const { return current_; }
    // Searches asked and not yet answered.
    bool Searching() const { return answered_ != asked_; }

    // The count line: "" for no text, "No matches" for none, "3 of 12" otherwise.
    static std::string CountText(const std::string& query, int current, int total);
    static constexpr const char* NoMatchText = "No matches";
    static constexpr const char* FailedText = "This episode cannot be searched";

  private:
    void Show(uint64_t ticket, const PdfResult<std::vector<PdfTextHit>>& hits);
    void GoTo(int index);
    void KeepKeyboard();

    std::vector<PdfTextHit> hits_;
    int current_ = -1;
    std::string query_;
    uint64_t asked_ = 0;
    uint64_t answered_ = 0;
};

}  // namespace kavlo
