#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/scene/RunObjects.h"

namespace kavlo {

struct PlatformServices;
class DeploymentSettings;

// The size of a text as the layout pass sees it.
struct TextMeasure {
    float width = 0;
    float height = 0;
};
using TextMeasurer = std::function<TextMeasure(const std::string& text, float fontSize, bool bold,
                                               float wrapWidth /* <= 0: no wrap */)>;

// What one run hands to its scene: the platform services, the deployment settings and the
// measurer of texts. Components reach them through their scene (Component::context), never
// through globals. Work moved to a worker captures what it needs from here on the main thread.
struct RunContext {
    PlatformServices* services = nullptr;
    const DeploymentSettings* settings = nullptr;
    // Empty: texts are estimated from their font size (headless runs without fonts).
    TextMeasurer measurer;
    // What the run owns beside its services; copies of this context share it.
    std::shared_ptr<RunObjects> objects = std::make_shared<RunObjects>();
};

}  // namespace kavlo
