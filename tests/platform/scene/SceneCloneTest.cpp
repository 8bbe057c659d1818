/*
 * Checks Scene::Clone by building a small template, cloning it and comparing the copy with its
 * source. The components carry plain fields, Refs and an event, so that a copied value can be told
 * from a reference that has to move to the matching object in the clone. References to something
 * inside the template must end at the clone's own counterpart, while those pointing outside keep
 * their target. The tests also cover where the clone lands in the tree, when it gets Awake, and
 * what a Ref to it reads after Destroy.
 */
#include <gtest/gtest.h>

#include "platform/scene/Event.h"
#include "platform/scene/Scene.h"

namespace kavlo {
namespace {

class Label : public ComponentBase<Label> {
  public:
    std::string text;
    // Copied by a clone like other fields, so a clone's count goes on from the template's value
    // instead of from zero.
    int awakes = 0;
    void Awake() override { ++awakes; }
};

class Tile : public ComponentBase<Tile> {
  public:
    Ref<Label> nameText;     // inside the template
    Ref<SceneObject> panel;  // inside the template
    Ref<Label> outside;      // outside the template
    int count = 3;
    Event<> onSelect;
    int selected = 0;
    void OnSelect() { ++selected; }
};

TEST(SceneClone, CopiesTheSubtreeAndRepointsReferencesInsideIt) {
    Scene scene;
    auto& container = scene.CreateObject("container");
    auto& outsideObject = scene.CreateObject("title");
    auto& outsideLabel = outsideObject.AddComponent<Label>();

    auto& tmpl = scene.CreateObject("tile", nullptr);
    // Made inactive before it has components, so Load leaves the label without an Awake and the
    // clone starts inactive with a count of 0.
    tmpl.SetActive(false);
    auto& tile = tmpl.AddComponent<Tile>();
    auto& panel = scene.CreateObject("panel", &tmpl);
    auto& name = scene.CreateObject("name", &panel);
    auto& label = name.AddComponent<Label>();
    label.text = "placeholder";
    tile.nameText = &label;
    tile.panel = &panel;
    tile.outside = &outsideLabel;
    tile.count = 7;
    tile.onSelect.AddListener(&tile, &Tile::OnSelect);
    scene.Load();

    // Gives the container a child before the clone arrives; without it, a clone put first would
    // pass for one put last.
    auto& existing = scene.CreateObject("existing", &container);
    auto& copy = scene.Clone(tmpl, &container);
    EXPECT_EQ(container.children(), (std::vector<SceneObject*>{&existing, &copy}))
        << "the clone is the container's last child";
    EXPECT_FALSE(copy.activeSelf()) << "active flag as the template's";

    auto* copyTile = copy.GetComponent<Tile>();
    ASSERT_NE(copyTile, nullptr);
    ASSERT_NE(copyTile, &tile);
    auto* copyPanel = copy.FindChild("panel");
    ASSERT_NE(copyPanel, nullptr);
    auto* copyLabel = copyPanel->FindChild("name")->GetComponent<Label>();
    EXPECT_EQ(copyTile->nameText.get(), copyLabel);
    EXPECT_EQ(copyTile->panel.get(), copyPanel);
    EXPECT_EQ(copyTile->outside.get(), &outsideLabel);
    EXPECT_EQ(copyTile->count, 7);
    EXPECT_EQ(copyLabel->text, "placeholder");
    EXPECT_EQ(tile.nameText.get(), &label) << "the template is untouched";

    // The listener was registered with the template's tile as its target. The copied event must
    // call the new tile, which the two counters tell apart.
    copyTile->onSelect.Invoke();
    EXPECT_EQ(copyTile->selected, 1);
    EXPECT_EQ(tile.selected, 0) << "the clone's event calls the clone's component";

    EXPECT_EQ(copyLabel->awakes, 0);
    // The label sits two levels below the copy. Switching on the clone's root is enough to awake
    // it, because the objects between are active themselves.
    copy.SetActive(true);
    EXPECT_EQ(copyLabel->awakes, 1);
}

// Its copy constructor is written by hand: the references get their targets by assignment and by
// conversion, not by the defaulted copy.
class Row : public ComponentBase<Row> {
  public:
    Ref<Label> title;
    Ref<Component> any;
    Row() = default;
    // `title` is not in the initializer list, so it starts empty and is assigned in the body;
    // `any` is converted from a temporary Ref<Label>. The Refs made on the way are gone when the
    // constructor returns, so repointing has to reach the two members that remain.
    Row(const Row& other) : ComponentBase<Row>(other), any(Ref<Label>(other.title)) {
        Ref<Label> scratch = other.title;  // a temporary that ends before the clone is complete
        title = scratch;
    }
};

TEST(SceneClone, ReferencesAssignedOrConvertedInACopyAreRepointed) {
    Scene scene;
    auto& tmpl = scene.CreateObject("row");
    auto& row = tmpl.AddComponent<Row>();
    auto& label = scene.CreateObject("title", &tmpl).AddComponent<Label>();
    row.title = Ref<Label>(&label);  // assigned, not constructed
    scene.Load();
    auto& copy = scene.Clone(tmpl);
    auto* copyLabel = copy.FindChild("title")->GetComponent<Label>();
    auto* copyRow = copy.GetComponent<Row>();
    EXPECT_EQ(copyRow->title.get(), copyLabel);
    EXPECT_EQ(copyRow->any.get(), copyLabel);
    EXPECT_EQ(row.title.get(), &label);
}

TEST(SceneClone, ActiveTemplateCloneAwakesAtOnceAtTheTopLevel) {
    Scene scene;
    auto& tmpl = scene.CreateObject("prompt");
    tmpl.AddComponent<Label>();
    scene.Load();
    auto& copy = scene.Clone(tmpl);
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(scene.roots().back(), &copy);
    // Fields are copied (the template had awoken once), then the clone runs its own Awake.
    EXPECT_EQ(copy.GetComponent<Label>()->awakes, 2);
    EXPECT_EQ(tmpl.GetComponent<Label>()->awakes, 1);
}

TEST(SceneClone, ReferenceToADestroyedCloneReadsEmpty) {
    Scene scene;
    auto& tmpl = scene.CreateObject("t");
    tmpl.AddComponent<Label>();
    scene.Load();
    auto& copy = scene.Clone(tmpl);
    Ref<Label> ref(copy.GetComponent<Label>());
    // The Ref reads empty as soon as Destroy is called, before FlushDestroyed takes the object out
    // of the tree. Afterwards the template is the one root left.
    scene.Destroy(copy);
    EXPECT_FALSE(ref);
    scene.FlushDestroyed();
    EXPECT_FALSE(ref);
    EXPECT_EQ(scene.roots().size(), 1u);
}

}  // namespace
}  // namespace kavlo
