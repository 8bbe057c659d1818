/*
 * Lists an episode's outline, or its pages, as rows cloned from a template, and moves the viewer
 * to the row chosen. Opening shows the panel at once and asks the viewer for the outline; the
 * answer fills the entries, and the rows are built from them. Entries and rows share their index,
 * which is how marking and choosing find their way from one to the other.
 */
#include "app/ui/EpisodeContents.h"

#include "platform/log/Log.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

namespace kavlo {

bool EpisodeContents::IsOpen() const { return panel && panel->activeSelf(); }

void EpisodeContents::Toggle() {
    if (IsOpen())
        Close();
    else
        Open();
}

void EpisodeContents::Close() {
    if (panel) panel->SetActive(false);
}

void EpisodeContents::Open() {
    if (!panel || !viewer || !viewer->IsLoaded()) return;
    panel->SetActive(true);
    // The same file is not read again, only the marked row is renewed. An empty list is asked for
    // again.
    if (listedPath_ == viewer->filePath && !entries_.empty()) {
        MarkCurrent();
        return;
    }
    // Only the latest request may fill the list: if a second Open raises asked_ to 2 before the
    // first answer arrives, that answer still carries 1 and is dropped.
    const uint64_t ticket = ++asked_;
    const std::string path = viewer->filePath;
    Ref<EpisodeContents> self(this);
    viewer->GetOutline([self, ticket, path](const PdfResult<std::vector<PdfOutlineEntry>>& got) {
        if (!self || ticket != self->asked_) return;
        // The path is the one asked for, as the viewer may have moved to another file since.
        self->listedPath_ = path;
        self->List(got);
    });
}

void EpisodeContents::List(const PdfResult<std::vector<PdfOutlineEntry>>& outline) {
    entries_.clear();
    // A failed read is logged and then falls back to the list of pages, as an outline without
    // usable entries does. Entries with a negative page are left out, since there is no page to go
    // to.
    if (!outline.Ok()) Log::Error(outline.error.message);
    if (outline.Ok())
        for (const PdfOutlineEntry& entry : outline.value)
            if (entry.page >= 0)
                entries_.push_back({entry.title, entry.page, entry.top, entry.level});
    // Without contents of its own, the episode is listed by its pages.
    if (entries_.empty() && viewer)
        for (int page = 0; page < viewer->PageCount(); ++page)
            entries_.push_back({PageTitle(page), page, 0, 0});
    ShowRows();
}

void EpisodeContents::ShowRows() {
    // Old rows are destroyed before the template check, so a missing template leaves no stale
    // rows.
    for (auto& row : rows_)
        if (row) scene().Destroy(*row);
    rows_.clear();
    if (!rowTemplate || !list) return;
    for (size_t i = 0; i < entries_.size(); ++i) {
        SceneObject& row = scene().Clone(rowTemplate->object(), list.get());
        row.SetName("Entry " + std::to_string(i + 1));
        row.SetActive(true);
        const auto labels = row.GetComponentsInChildren<Text>();
        if (!labels.empty()) {
            Text& label = *labels.front();
            label.text = entries_[i].title;
            if (auto* rt = label.object().GetComponent<RectTransform>())
                rt->anchoredPosition = {
                    // Added to the template's own offset: at 18 points a level, level 2 starts 36
                    // further right.
                    rt->anchoredPosition.x + indentPerLevel * static_cast<float>(entries_[i].level),
                    rt->anchoredPosition.y};
        }
        Ref<EpisodeContents> self(this);
        // Captured by value, so each row keeps its own index after the loop moves on.
        const int index = static_cast<int>(i);
        row.GetComponent<Button>()->onClick.AddListener([self, index] {
            if (self) self->Choose(index);
        });
        rows_.emplace_back(&row);
    }
    MarkCurrent();
}

int EpisodeContents::CurrentEntry() const {
    if (!viewer || entries_.empty()) return -1;
    const int page = viewer->CurrentPageIndex();
    int current = -1;
    // The last match in list order wins: with entries on pages 0, 3 and 7, page 5 gives index 1.
    // Before the first entry's page the result stays -1.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].page <= page) current = static_cast<int>(i);
    return current;
}

void EpisodeContents::MarkCurrent() {
    const int current = CurrentEntry();
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i])
            if (auto* image = rows_[i]->GetComponent<Image>())
                image->color = static_cast<int>(i) == current ? currentRowColor : rowColor;
}

void EpisodeContents::Choose(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size()) || !viewer) return;
    const Entry& entry = entries_[static_cast<size_t>(index)];
    // A top of 0 needs no place within the page, so the page alone is enough.
    if (entry.top > 0)
        viewer->GoToPlace(entry.page, entry.top);
    else
        viewer->GoToPage(entry.page);
    Close();
}

}  // namespace kavlo
