/*
 * Lays out a seven-day bar chart as scene objects and gives a chart component pointers to the
 * parts whose content changes. Fixed texts are finished here, while the week, minutes and totals
 * labels start empty and the bars start as stubs 2 high. Offsets run from the section's top left
 * corner, so the constants above the function must agree with one another.
 */
#include "app/scene/ReadingStatsSceneBuilder.h"

#include "app/scene/Palette.h"
#include "app/scene/SceneKit.h"
#include "app/ui/ReadingStatsChart.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace kavlo {

namespace {

constexpr float kMargin = 16;
constexpr float kChartTop = 76;  // the minutes' line
constexpr float kBarsTop = 94;   // the tallest bar's top
constexpr float kBarsHeight = 80;
constexpr float kColumn = 48;  // one day's width
constexpr float kBarWidth = 26;
constexpr const char* kDays[] = {"M", "T", "W", "T", "F", "S", "S"};

}  // namespace

ReadingStatsChart& BuildReadingStats(Scene& scene, SceneObject& content, float width) {
    // Ends level with the totals label: 94 + 80 + 20 + 44 = 238, and that label starts at 174 + 24
    // = 198 and is 40 high. Change the two sums together.
    constexpr float kHeight = kBarsTop + kBarsHeight + 20 + 44;
    SceneObject& section = SceneKit::Rect(scene, "ReadingStats", &content, {0, 0, width, kHeight});
    SceneKit::PreferHeight(section, kHeight);
    auto& chart = section.AddComponent<ReadingStatsChart>();
    chart.barMaxHeight = kBarsHeight;
    chart.barColor = Color::FromHex(0xC2410C, 0.3f);  // the accent, light
    chart.todayColor = Palette::Accent();

    SceneKit::Label(scene, "Title", &section, {kMargin, 0, width - 2 * kMargin, 26}, "Your reading",
                    Palette::SectionTitle, Palette::Ink(), Text::Style::Bold);
    chart.weekText =
        &SceneKit::Label(scene, "Week", &section, {kMargin, 28, width - 2 * kMargin, 20}, "",
                         Palette::Body, Palette::Ink());
    SceneKit::Label(scene, "Unit", &section, {kMargin, 50, width - 2 * kMargin, 18},
                    "Minutes read each day", Palette::Caption, Palette::Muted());

    const float barsBottom = kBarsTop + kBarsHeight;
    // Both vectors grow once per pass, so one index finds a day's minutes label and its bar. The
    // last column starts at 16 + 6 * 48 = 304 and its labels end at 338, whatever `width` is.
    for (int i = 0; i < 7; ++i) {
        const float left = kMargin + static_cast<float>(i) * kColumn;
        const std::string day = std::to_string(i);
        chart.minuteLabels.emplace_back(&SceneKit::Label(
            scene, "Minutes" + day, &section, {left, kChartTop, kBarWidth + 8, 16}, "",
            Palette::Small, Palette::Muted(), Text::Style::Normal, TextAnchor::UpperCenter));
        // The offset of 4 centres the bar under its label: 4 + 26 + 4 = 34, the label's width.
        Image& bar = SceneKit::Panel(scene, "Bar" + day, &section,
                                     {left + 4, barsBottom - 2, kBarWidth, 2}, Palette::Line(), 3);
        RectTransform& rect = *bar.object().GetComponent<RectTransform>();
        // With the pivot on the bottom edge, a later change of height grows the bar upwards from
        // the baseline. The position is measured to the pivot, so the bar has to be placed again
        // after this change.
        rect.pivot = {0.5f, 0};
        rect.PlaceFromTopLeft(left + 4, barsBottom - 2, kBarWidth, 2);
        chart.bars.emplace_back(&bar);
        SceneKit::Label(scene, "Day" + day, &section, {left, barsBottom + 4, kBarWidth + 8, 16},
                        kDays[i], Palette::Caption, Palette::Muted(), Text::Style::Normal,
                        TextAnchor::UpperCenter);
    }
    Text& totals = SceneKit::Label(scene, "Totals", &section,
                                   {kMargin, barsBottom + 24, width - 2 * kMargin, 40}, "",
                                   Palette::Caption, Palette::Ink());
    totals.maxLines = 2;
    chart.totalsText = &totals;
    return chart;
}

}  // namespace kavlo
