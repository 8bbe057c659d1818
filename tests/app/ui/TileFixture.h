/*
 * Builds a small scene in which a story tile can run, with helpers that write profile records,
 * make story documents and send them through a real list viewer. The constructor creates the
 * managers first, then the canvas, the viewer and the tile template, and loads the scene once all
 * of it is wired. A test sets up profile or settings and then calls Fill, which hands the document
 * to the viewer and returns the new tile. Tiles selected on the way are gathered by the recorder.
 * The raw pointers refer to objects of the scene and are good only as long as the fixture lives.
 */
#pragma once

#include <string>
#include <vector>

#include "app/classes/ReaderProfile.h"
#include "app/classes/User.h"
#include "app/managers/AppManager.h"
#include "app/managers/FirestoreManager.h"
#include "app/managers/NotificationManager.h"
#include "app/managers/StorageManager.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/util/InsideRectEvent.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "support/AppPictures.h"
#include "support/AppPlatform.h"
#include "support/TestCatalogue.h"

namespace kavlo::test {

// The managers a tile talks to (with an empty embedded catalogue behind the gateway), a canvas with
// the visible area "View" (the top-left 100 x 400 points: the first tile of the row), and one list
// viewer whose tile template has every widget wired, each in its panel, like the app's templates.
// The scene is loaded.
struct TileScene {
    // Has to stay the first member: the pictures and the catalogue are built from it, and members
    // are destroyed in reverse order, so it also outlives them.
    AppPlatform p;
    AppPictures pictures{p};
    TestCatalogue catalogue{p, pictures};
    AppManager* app = nullptr;
    StoryListViewer* viewer = nullptr;
    SceneObject* content = nullptr;
    SceneObject* view = nullptr;
    // In the order of selection, and kept across fills, so a test sees the total so far.
    std::vector<StoryItem*> selected;

    explicit TileScene(IconType shape = IconType::PORTRAIT_ICON, bool wireCount = true) {
        Scene& s = *p.scene;
        app = &s.CreateObject("AppManager").AddComponent<AppManager>();
        s.CreateObject("FirestoreManager").AddComponent<FirestoreManager>();
        s.CreateObject("StorageManager").AddComponent<StorageManager>();
        s.CreateObject("NotificationManager").AddComponent<NotificationManager>();
        SceneObject& canvas = ui::CreateCanvas(s, "Canvas");
        // Nothing here hands this rectangle to the tiles' InsideRectEvent, so keep its name and
        // place as they are.
        view = &ui::CreateRectAt(s, "View", &canvas, 0, 0, 100, 400);
        SceneObject& list = ui::CreateRectAt(s, "List", &canvas, 0, 0, 390, 844);
        viewer = &list.AddComponent<StoryListViewer>();
        viewer->titleText = &ui::CreateRect(s, "Title", &list).AddComponent<Text>();
        viewer->detailText = &ui::CreateRect(s, "Detail", &list).AddComponent<Text>();
        content = &ui::CreateRectAt(s, "Content", &list, 0, 0, 390, 844);
        // Tiles are 100 wide, so the second starts at 100 + 10 = 110, clear of the view's right
        // edge at 100.
        content->AddComponent<HorizontalLayoutGroup>().spacing = 10;
        viewer->parentContent = content;
        // The template hangs under the list and not under the content, so the row does not lay it
        // out among the tiles.
        viewer->storyItem = &Template(s, list, shape, wireCount);
        s.Load();
    }

    // Returns the template inactive: it is there to be cloned, and a clone shows only after being
    // activated.
    static SceneObject& Template(Scene& s, SceneObject& parent, IconType shape, bool wireCount) {
        SceneObject& tile = ui::CreateRectAt(s, "Tile", &parent, 0, 0, 100, 200);
        auto& item = tile.AddComponent<StoryItem>();
        item.iconType = shape;
        tile.AddComponent<Button>().onClick.AddListener(&item, &StoryItem::OnSelect);
        tile.AddComponent<InsideRectEvent>().onInsideAction.AddListener(&item,
                                                                        &StoryItem::OnVisible);
        item.iconImage =
            &ui::CreateRectAt(s, "Picture", &tile, 0, 0, 100, 150).AddComponent<Image>();
        item.viewsText = &ui::CreateRect(s, "Views", &tile).AddComponent<Text>();
        item.viewsText->text = "views";
        // Gives a widget a parent of its own, since panels are shown and hidden through the
        // parent. The starting states differ, so a test can tell a panel that was switched from
        // one left alone.
        auto panel = [&](const char* name, bool active) -> SceneObject& {
            SceneObject& p = ui::CreateRect(s, name, &tile);
            p.SetActive(active);
            return p;
        };
        SceneObject& namePanel = panel("NamePanel", true);
        item.nameText = &ui::CreateRect(s, "Name", &namePanel).AddComponent<Text>();
        item.nameText->text = "name";
        SceneObject& countPanel = panel("CountPanel", false);
        if (wireCount) {
            item.episodeCountText = &ui::CreateRect(s, "Count", &countPanel).AddComponent<Text>();
            item.episodeCountText->text = "count";
        }
        SceneObject& progressPanel = panel("ProgressPanel", true);
        item.progressbar = &ui::CreateRect(s, "Fill", &progressPanel).AddComponent<Image>();
        item.progressbar->type = Image::Type::Filled;
        tile.SetActive(false);
        return tile;
    }

    // The handler holds this fixture's address, so the fixture must stay where it is while the
    // viewer can still call it.
    StoryListViewer::SelectHandler Recorder() {
        return [this](StoryItem* item) { selected.push_back(item); };
    }

    // A story document as the gateway delivers it.
    static DocumentMap Story(const std::string& id, int episodes, Value publish = Value(true)) {
        ValueList list;
        // Indexes start at 1 and the ids follow them, such as s1-e1 and s1-e2. With 0 episodes the
        // key is still there, holding an empty list.
        for (int i = 1; i <= episodes; ++i)
            list.emplace_back(DocumentMap{{"id", Value(id + "-e" + std::to_string(i))},
                                          {"index", Value(int64_t{i})}});
        DocumentMap story{{"id", Value(id)},
                          {"name", Value("Story " + id)},
                          {"views", Value(int64_t{1500})},
                          {"episodes", Value(std::move(list))},
                          {"portrait_icon", Value("gs://pics/" + id + "-p.png")}};
        // An empty Value leaves the key out, which a tile treats differently from both true and
        // false.
        if (!publish.IsNone()) story.Set("publish", publish);
        return story;
    }

    // A story record of the profile with the given progress (the sum of episode fractions).
    void Progress(const std::string& id, float progress) {
        // Qualified because plain Story means the static function above inside this struct.
        kavlo::Story record;
        record.id = id;
        record.progress = progress;
        ReaderProfile::Of(p.scene->context()).Change([&](User& user) {
            // Appends without looking for an existing record, so call it once per story id.
            user.stories.push_back(record);
        });
    }

    StoryItem* Fill(const DocumentMap& story) {
        // Adds a tile to the row; those of earlier fills stay, which lets a test hold two tiles
        // side by side. The viewer keeps ownership of the returned tile.
        viewer->SetData("t", "d", {story}, Recorder());
        return viewer->storyItems.back().get();
    }

    static bool PanelShown(const Component* widget) {
        // Looks at the parent's own flag only, so the result does not depend on whether the tile
        // or the list above it is active.
        return widget->object().parent()->activeSelf();
    }
};

}  // namespace kavlo::test
