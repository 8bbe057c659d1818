/*
 * Fills the given scene with one canvas holding a coloured background and two centred texts, and
 * leaves loading to the caller.
 */
#include "cmd/kavlo/PlaceholderScene.h"

#include "platform/scene/Scene.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {

void BuildPlaceholderScene(Scene& scene) {
    auto& canvas = ui::CreateCanvas(scene, "Canvas");
    ui::CreateStretched(scene, "Background", &canvas).AddComponent<Image>().color =
        Color::FromHex(0xF4F1EC);

    auto& title = ui::CreateRectAt(scene, "Title", &canvas, 20, 340, 350, 64).AddComponent<Text>();
    title.text = "Kavlo";
    title.fontSize = 48;
    title.fontStyle = Text::Style::Bold;
    title.alignment = TextAnchor::MiddleCenter;
    title.color = Color::FromHex(0x2B2D42);

    // Repeats the 20 and 350 of the title so that both texts share one column; change them in both
    // calls together.
    auto& line = ui::CreateRectAt(scene, "Line", &canvas, 20, 414, 350, 60).AddComponent<Text>();
    line.text = "The screens are not built yet.";
    line.fontSize = 18;
    line.alignment = TextAnchor::UpperCenter;
    line.color = Color::FromHex(0x5C677D);
}

}  // namespace kavlo
