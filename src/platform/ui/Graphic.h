#pragma once

#include <map>
#include <string>

#include "platform/scene/Component.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

// Named colour properties of a graphic's material (for example a tint the renderer multiplies in),
// and how the graphic blends with what lies below it: over it (Normal), or as the per-channel
// absolute difference |below - colour| weighted by alpha (Difference), which turns dark text on
// light paper into light text on dark paper.
class Material {
  public:
    enum class Blend { Normal, Difference };
    Blend blend = Blend::Normal;

    void SetColor(const std::string& name, Color color) { colors_[name] = color; }
    bool HasColor(const std::string& name) const { return colors_.count(name) != 0; }
    Color GetColor(const std::string& name, Color fallback = Color::White()) const {
        auto it = colors_.find(name);
        return it == colors_.end() ? fallback : it->second;
    }

  private:
    std::map<std::string, Color> colors_;
};

// Something drawn: a colour, a material, and whether it takes pointer input.
class Graphic : public Component {
  public:
    Color color = Color::White();
    bool raycastTarget = true;
    Material& material() { return material_; }
    const Material& material() const { return material_; }

  private:
    Material material_;
};

}  // namespace kavlo
