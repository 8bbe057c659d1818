#include <gtest/gtest.h>

#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/LayoutPass.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

ContentSizeFitter& Fit(SceneObject& object, bool width, bool height) {
    auto& fitter = object.AddComponent<ContentSizeFitter>();
    using Fit = ContentSizeFitter::FitMode;
    if (width) fitter.horizontalFit = Fit::PreferredSize;
    if (height) fitter.verticalFit = Fit::PreferredSize;
    return fitter;
}

SceneObject& Sized(Scene& scene, const std::string& name, SceneObject* parent, float w, float h) {
    auto& object = ui::CreateRect(scene, name, parent);
    auto& element = object.AddComponent<LayoutElement>();
    element.preferredWidth = w;
    element.preferredHeight = h;
    return object;
}

// A home-like column: `sections` sections under a column that fits its height, each a vertical
// group that fits its height holding a 40-point header and a sideways row of four 80 x 100 tiles
// that fits its width. Fitters nest three deep, so one pass leaves the outer ones behind.
struct Column {
    Scene scene;
    SceneObject* canvas;
    SceneObject* column;

    explicit Column(int sections) {
        canvas = &ui::CreateCanvas(scene, "Canvas");
        column = &ui::CreateRect(scene, "Column", canvas);
        auto& crt = ui::RectOf(*column);
        crt.anchorMin = {0, 1};
        crt.anchorMax = {1, 1};
        crt.pivot = {0.5f, 1};
        crt.sizeDelta = {0, 0};
        auto& group = column->AddComponent<VerticalLayoutGroup>();
        group.childControlHeight = true;
        group.childControlWidth = true;
        group.childForceExpandHeight = false;
        Fit(*column, false, true);
        for (int s = 0; s < sections; ++s) {
            auto& section = ui::CreateRect(scene, "Section" + std::to_string(s), column);
            auto& sg = section.AddComponent<VerticalLayoutGroup>();
            sg.childControlHeight = true;
            sg.childControlWidth = false;
            sg.childForceExpandHeight = false;
            Fit(section, false, true);
            Sized(scene, "Header", &section, 200, 40);
            auto& row = ui::CreateRect(scene, "Row", &section);
            auto& rg = row.AddComponent<HorizontalLayoutGroup>();
            rg.childControlHeight = true;
            rg.childControlWidth = true;
            rg.childForceExpandWidth = false;
            rg.spacing = 10;
            Fit(row, true, true);
            for (int t = 0; t < 4; ++t) Sized(scene, "Tile", &row, 80, 100);
        }
        scene.Load();
    }
    float Height() { return ui::RectOf(*column).rect().height; }
};

// What the layout refresh used to do: one update, then each fitter switched off and on with an
// update after each switch.
void RefreshFitterByFitter(Scene& scene) {
    Canvas::ForceUpdateCanvases(scene);
    for (ContentSizeFitter* fitter : scene.FindObjectsOfType<ContentSizeFitter>()) {
        fitter->SetEnabled(false);
        Canvas::ForceUpdateCanvases(scene);
        fitter->SetEnabled(true);
        Canvas::ForceUpdateCanvases(scene);
    }
}

TEST(LayoutSettle, ReachesTheSameLayoutAsSwitchingEveryFitterInAFewPasses) {
    Column settled(6), reference(6);
    const int passes = Canvas::SettleCanvases(settled.scene);
    RefreshFitterByFitter(reference.scene);
    EXPECT_EQ(LayoutPass::Fingerprint(*settled.canvas), LayoutPass::Fingerprint(*reference.canvas))
        << "every rectangle placed alike";
    EXPECT_FLOAT_EQ(settled.Height(), 6 * 140.0f);
    EXPECT_GE(passes, 2) << "the last pass confirms that nothing moves";
    EXPECT_LE(passes, 4);
    // Settled: another pass moves nothing.
    const uint64_t before = LayoutPass::Fingerprint(*settled.canvas);
    LayoutPass::Run(*settled.canvas);
    EXPECT_EQ(LayoutPass::Fingerprint(*settled.canvas), before);
}

TEST(LayoutSettle, ThePassesDoNotGrowWithTheNumberOfFitters) {
    Column few(2), many(80);
    const int fewPasses = Canvas::SettleCanvases(few.scene);
    const int manyPasses = Canvas::SettleCanvases(many.scene);
    EXPECT_EQ(manyPasses, fewPasses) << "240 fitters against 6";
    EXPECT_FLOAT_EQ(many.Height(), 80 * 140.0f);
    // A change after settling is taken up by the next settle: a section hidden closes its gap.
    many.column->child(3)->SetActive(false);
    Canvas::SettleCanvases(many.scene);
    EXPECT_FLOAT_EQ(many.Height(), 79 * 140.0f);
}

}  // namespace
}  // namespace kavlo
