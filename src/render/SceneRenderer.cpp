#include "render/SceneRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/images/Texture.h"
#include "platform/scene/Scene.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/PointerInput.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "render/DamageFinder.h"
#include "render/ScrollFinder.h"
#include "render/TextEngine.h"
#include "render/TextureCache.h"

namespace kavlo {

namespace {

// A texture-less sprite is drawn in this grey, times the image's colour.
constexpr Color kPlaceholder{0.78f, 0.78f, 0.80f, 1};

// A 64-bit hash over the display list's fields, one multiply per word: a change check, not a
// digest against adversaries.
class Hasher {
  public:
    void Add(uint64_t v) {
        // Order counts, as each word is mixed into the result of those before it. Multiplying
        // carries bits only upwards, so the shift brings high bits back down for the next word.
        h_ ^= v;
        h_ *= 0x9e3779b97f4a7c15ull;
        h_ ^= h_ >> 31;
    }
    void Add(float a, float b) {
        // The bits are hashed, not the values: a NaN that stays put is no change, while 0 turning
        // into -0 costs one needless redraw.
        Add(static_cast<uint64_t>(std::bit_cast<uint32_t>(a)) << 32 | std::bit_cast<uint32_t>(b));
    }
    void Add(float v) { Add(v, 0.0f); }
    void Add(const Rect& r) {
        Add(r.x, r.y);
        Add(r.width, r.height);
    }
    void Add(const Color& c) {
        Add(c.r, c.g);
        Add(c.b, c.a);
    }
    void Add(std::string_view s) {
        Add(static_cast<uint64_t>(std::hash<std::string_view>{}(s)));
        Add(static_cast<uint64_t>(s.size()));
    }
    uint64_t value() const { return h_; }

  private:
    uint64_t h_ = 0xcbf29ce484222325ull;
};

enum class Kind : uint8_t { Fill, Picture, Placeholder, Label };

// One thing to draw, in canvas points with y down, with everything that decides its pixels.
struct Item {
    Kind kind;
    Rect box;
    Rect clip;
    Color color;  // final colour: graphic x material, alpha x canvas groups
    float radius = 0;
    float outline = 0;  // > 0: only a band this wide inside the edge (a ring)
    bool squareTop = false;
    float fill = 1;  // < 1: cut (filled image)
    bool vertical = false;
    bool preserveAspect = false;
    bool cropToFill = false;  // the picture covers the box, cut to it
    bool difference = false;  // the material's Difference blend
    float aspect = 0;         // width / height of the picture (preserveAspect)
    const Sprite* sprite = nullptr;
    uint64_t textureId = 0;
    const Text* text = nullptr;
    double textX = 0, textY = 0;  // where a label's layout is drawn (its top-left corner)
    DamageFinder::Drawn drawn;    // what decides the item's pixels, and where it may paint
    ScrollFinder::Placed placed;  // the same, with what it is apart from where it is
};

// The role of a component class in drawing, found once per class.
enum class Role : uint8_t { Rect, Group, Mask, Image, Text, Other };

Role RoleOf(const Component& c) {
    // Keyed by the type_info's address: a class seen under two addresses (across shared
    // libraries) only takes two entries, and the comparison never falls back to the names.
    static thread_local std::vector<std::pair<const std::type_info*, Role>> known;
    // typeid of a reference gives the object's own class, so the chain of casts runs once per
    // class and thread. A class derived from Image or Text gets that role too.
    const std::type_info* type = &typeid(c);
    for (const auto& [t, role] : known)
        if (t == type) return role;
    Role role = Role::Other;
    if (dynamic_cast<const RectTransform*>(&c))
        role = Role::Rect;
    else if (dynamic_cast<const CanvasGroup*>(&c))
        role = Role::Group;
    else if (dynamic_cast<const RectMask2D*>(&c))
        role = Role::Mask;
    else if (dynamic_cast<const Image*>(&c))
        role = Role::Image;
    else if (dynamic_cast<const Text*>(&c))
        role = Role::Text;
    known.emplace_back(type, role);
    return role;
}

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

Color FinalColor(const Graphic& g, float alpha) {
    Color c = g.color;
    static const std::string kColor = "_Color";
    if (g.material().HasColor(kColor)) c = Multiply(c, g.material().GetColor(kColor));
    // Clamped after the material's colour is multiplied in, so a material above 1 can brighten:
    // 0.5 x 1.5 gives 0.75. Tint relies on the range from 0 to 1.
    c.r = std::clamp(c.r, 0.0f, 1.0f);
    c.g = std::clamp(c.g, 0.0f, 1.0f);
    c.b = std::clamp(c.b, 0.0f, 1.0f);
    c.a = std::clamp(c.a, 0.0f, 1.0f) * alpha;
    return c;
}

// Written as a negation so that a NaN width or height counts as empty.
bool Empty(const Rect& r) { return !(r.width > 0 && r.height > 0); }

bool Overlaps(const Rect& a, const Rect& b) {
    return a.x < b.xMax() && b.x < a.xMax() && a.y < b.yMax() && b.y < a.yMax();
}

uint32_t Tint(const Color& c) {
    // Gives 0xRRGGBB: (1, 0.5, 0) becomes 0xff8000, as 127.5 rounds up. A channel outside 0 to 1
    // would spill into its neighbours. Alpha is left out because DrawPicture applies it when
    // painting.
    auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255)); };
    return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

void RoundedRect(cairo_t* cr, const Rect& r, float radius, bool squareTop = false) {
    const double rad = std::min<double>(radius, std::min(r.width, r.height) / 2.0);
    const double top = squareTop ? 0 : rad;
    const double x0 = r.x, y0 = r.y, x1 = r.xMax(), y1 = r.yMax();
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - top, y0 + top, top, -M_PI / 2, 0);
    cairo_arc(cr, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + top, y0 + top, top, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The part of `r` that a filled image shows: the left part (horizontal) or the bottom part.
Rect FillPart(const Rect& r, float fill, bool vertical) {
    // With y down the bottom part starts lower: at fill 0.25 a height of 100 gives the strip from
    // 75 to 100.
    if (vertical) return {r.x, r.y + r.height * (1 - fill), r.width, r.height * fill};
    return {r.x, r.y, r.width * fill, r.height};
}

// The rectangle of `aspect` that covers `box`, centred on it.
Rect Envelope(const Rect& box, float aspect) {
    if (aspect <= 0 || Empty(box)) return box;
    float w = box.width, h = box.width / aspect;
    if (h < box.height) {
        h = box.height;
        w = box.height * aspect;
    }
    return {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h};
}

Rect Fit(const Rect& box, float aspect) {
    if (aspect <= 0 || Empty(box)) return box;
    // Full width first, then full height if that is too tall: a 200 x 100 box at aspect 1 starts
    // as 200 x 200 and ends as 100 x 100, moved in by 50.
    float w = box.width, h = box.width / aspect;
    if (h > box.height) {
        h = box.height;
        w = box.height * aspect;
    }
    return {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h};
}

}  // namespace

Rect SceneRenderer::ChildWorldRect(const RectTransform& rt, Rect parent, Vector2 parentScale) {
    // The same arithmetic as RectTransform::WorldRect, with the parent's rectangle and scale
    // passed down instead of found again for every object.
    const float ax0 = parent.x + parent.width * rt.anchorMin.x;
    const float ax1 = parent.x + parent.width * rt.anchorMax.x;
    const float ay0 = parent.y + parent.height * rt.anchorMin.y;
    const float ay1 = parent.y + parent.height * rt.anchorMax.y;
    // Size deltas and positions are in the parent's units, hence parentScale; localScale grows the
    // result about the pivot. Anchors 0 to 1 in a parent 400 wide at x 0, with a delta of -40 and
    // a centred pivot, give a width of 360 from x 20.
    const float w = ((ax1 - ax0) + rt.sizeDelta.x * parentScale.x) * rt.localScale.x;
    const float h = ((ay1 - ay0) + rt.sizeDelta.y * parentScale.y) * rt.localScale.y;
    const float px = ax0 + (ax1 - ax0) * rt.pivot.x + rt.anchoredPosition.x * parentScale.x;
    const float py = ay0 + (ay1 - ay0) * rt.pivot.y + rt.anchoredPosition.y * parentScale.y;
    return {px - w * rt.pivot.x, py - h * rt.pivot.y, w, h};
}

struct SceneRenderer::Impl {
    Options options;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::shared_ptr<TextEngine> text = std::make_shared<TextEngine>();
    TextureCache textures;
    std::vector<Item> items;
    std::vector<DamageFinder::Drawn> drawn, lastDrawn;
    std::vector<ScrollFinder::Placed> placed, lastPlaced;
    DamageFinder damageFinder;
    ScrollFinder scrollFinder;
    ScrollFinder::Scroll scroll;
    std::vector<PixelRect> damage;  // what the last drawing changed
    uint64_t drawings = 0;
    bool valid = false;  // the buffer holds the drawing of lastDrawn
    Stats stats;

    explicit Impl(Options o) : options(o) { Resize(); }
    ~Impl() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    int PixelWidth() const {
        return std::max(1, static_cast<int>(std::lround(options.canvasWidth * options.scale)));
    }
    int PixelHeight() const {
        return std::max(1, static_cast<int>(std::lround(options.canvasHeight * options.scale)));
    }

    void Resize() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, PixelWidth(), PixelHeight());
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("Cannot make the drawing buffer: ") +
                                     cairo_status_to_string(cairo_surface_status(surface)));
        cr = cairo_create(surface);
        // The new buffer is blank. The hash alone would miss that if the size went away and came
        // back between two renders.
        valid = false;
    }

    // World (y up) to canvas points with y down.
    Rect Down(const Rect& r) const {
        // The top edge is yMax in the world: on a canvas 800 high, y 100 with height 50 lands at
        // 650.
        return {r.x, options.canvasHeight - r.yMax(), r.width, r.height};
    }

    // Device-pixel edges for a rectangle, so plain rectangles and clips stay sharp.
    Rect Snap(const Rect& r) const {
        const double s = options.scale;
        // Edges are rounded, not widths, so neighbours that share an edge meet on the same pixel
        // with no gap or overlap. At scale 1.5 the span 1 to 2 becomes pixels 2 to 3.
        const double x0 = std::round(r.x * s), y0 = std::round(r.y * s);
        const double x1 = std::round(r.xMax() * s), y1 = std::round(r.yMax() * s);
        return {static_cast<float>(x0 / s), static_cast<float>(y0 / s),
                static_cast<float>((x1 - x0) / s), static_cast<float>((y1 - y0) / s)};
    }
    double SnapCoord(double v) const { return std::round(v * options.scale) / options.scale; }

    // --- building the display list -------------------------------------------------------

    void Walk(const SceneObject& object, Rect parentWorld, Vector2 parentScale, Rect clip,
              float alpha) {
        if (!object.IsAlive() || !object.activeSelf()) return;
        const auto& components = object.components();
        const RectTransform* rt = nullptr;
        // A pass of its own, since the rectangle and the group's alpha must be known before any
        // image or text is added, whatever the order of components. The first live RectTransform
        // counts.
        for (const auto& c : components) {
            if (!c->IsAlive()) continue;
            const Role role = RoleOf(*c);
            if (role == Role::Rect && !rt) {
                rt = static_cast<const RectTransform*>(c.get());
            } else if (role == Role::Group && c->enabled()) {
                alpha *= std::clamp(static_cast<const CanvasGroup*>(c.get())->alpha, 0.0f, 1.0f);
            }
        }
        if (alpha <= 0) return;
        Rect world{0, 0, 0, 0};
        Vector2 scale{1, 1};
        if (rt) {
            world = ChildWorldRect(*rt, parentWorld, parentScale);
            scale = {parentScale.x * rt->localScale.x, parentScale.y * rt->localScale.y};
        }
        const Rect box = Down(world);
        for (const auto& c : components) {
            if (!c->IsAlive() || !c->enabled()) continue;
            switch (RoleOf(*c)) {
                case Role::Mask:
                    if (rt) {
                        // clip is this call's own copy: the mask cuts the components after it and
                        // the children, but not siblings, nor an image that stands before it in
                        // the list.
                        clip = clip.Intersect(box);
                        if (Empty(clip)) return;  // nothing below can show
                    }
                    break;
                case Role::Image:
                    if (rt) AddImage(static_cast<const Image&>(*c), box, clip, alpha);
                    break;
                case Role::Text:
                    if (rt) AddText(static_cast<const Text&>(*c), box, clip, alpha);
                    break;
                default:
                    break;
            }
        }
        // A child's parent rectangle is this object's, or none when this object has none
        // (as RectTransform::ParentWorldRect has it).
        const Rect childParent = rt ? world : Rect{0, 0, 0, 0};
        for (size_t i = 0, n = object.childCount(); i < n; ++i)
            Walk(*object.child(i), childParent, scale, clip, alpha);
    }

    void AddImage(const Image& image, const Rect& box, const Rect& clip, float alpha) {
        Item item{};
        item.color = FinalColor(image, alpha);
        if (item.color.a <= 0 || Empty(box) || !Overlaps(box, clip)) return;
        item.box = box;
        item.clip = clip;
        item.radius = std::max(0.0f, image.cornerRadius);
        item.outline = std::max(0.0f, image.outlineWidth);
        item.squareTop = image.squareTop;
        item.difference = image.material().blend == Material::Blend::Difference;
        if (image.type == Image::Type::Filled) {
            item.fill = image.fillAmount();
            item.vertical = image.fillMethod == Image::FillMethod::Vertical;
            if (item.fill <= 0) return;
        }
        const Sprite* sprite = image.sprite.get();
        if (!sprite) {
            item.kind = Kind::Fill;
        } else {
            item.sprite = sprite;
            const Texture* texture = sprite->texture.get();
            if (texture && TextureCache::Valid(*texture)) {
                item.kind = Kind::Picture;
                item.textureId = textures.Identify(sprite->texture);
                item.aspect = static_cast<float>(texture->Width()) / texture->Height();
            } else {
                item.kind = Kind::Placeholder;
                if (sprite->textureWidth > 0 && sprite->textureHeight > 0)
                    item.aspect = static_cast<float>(sprite->textureWidth) / sprite->textureHeight;
            }
            item.preserveAspect = image.preserveAspect && item.aspect > 0;
            item.cropToFill = image.cropToFill && item.aspect > 0;
        }
        Describe(item, Reach(box.Intersect(clip), 1), BoxReach(box, 1));
        items.push_back(item);
    }

    void AddText(const Text& text, const Rect& box, const Rect& clip, float alpha) {
        Item item{};
        item.kind = Kind::Label;
        item.color = FinalColor(text, alpha);
        // Texts may overflow their box, so they are culled when drawn, by their laid-out size.
        if (item.color.a <= 0 || text.text.empty()) return;
        item.box = box;
        item.clip = clip;
        item.text = &text;
        double x = 0, y = 0;
        const TextEngine::Laid& laid = PlaceText(text, box, x, y);
        PixelRect reach, unclipped;
        if (Overlaps(Extent(laid, x, y), clip)) {
            Rect ink{static_cast<float>(x + laid.inkX), static_cast<float>(y + laid.inkY),
                     laid.inkWidth, laid.inkHeight};
            if (laid.keptHeight >= 0)
                ink.height = std::min(ink.height, laid.keptHeight - laid.inkY);
            reach = Reach(ink.Intersect(clip), 2);
            unclipped = TextReach(laid, x, y, 2);
        }
        Describe(item, reach, unclipped);
        items.push_back(item);
    }

    // A key over everything that decides the item's pixels, given what lies below it, but for
    // where it is: its box's corner and its clip. The box's size counts in 1/256 pixels: a size
    // found from world corners changes in its last bits as the box moves.
    uint64_t ShapeOf(const Item& item) const {
        Hasher h;
        h.Add(static_cast<uint64_t>(item.kind) | (item.vertical ? 0x100u : 0u) |
              (item.preserveAspect ? 0x200u : 0u) | (item.difference ? 0x400u : 0u) |
              (item.squareTop ? 0x800u : 0u) | (item.cropToFill ? 0x1000u : 0u));
        const double unit = options.scale * ScrollFinder::kUnit;
        h.Add(static_cast<uint64_t>(std::llround(item.box.width * unit)) << 32 |
              static_cast<uint32_t>(std::llround(item.box.height * unit)));
        h.Add(item.color);
        h.Add(item.radius, item.fill);
        h.Add(item.outline);
        h.Add(item.aspect);
        h.Add(item.textureId);
        if (const Text* t = item.text) {
            h.Add(std::string_view(t->text));
            h.Add(t->fontSize);
            h.Add(static_cast<uint64_t>(t->fontStyle.value()) |
                  (static_cast<uint64_t>(t->alignment) << 4) | (t->wrap ? 0x100u : 0u) |
                  (t->ellipsis ? 0x200u : 0u) |
                  (static_cast<uint64_t>(static_cast<uint32_t>(t->maxLines)) << 16));
        }
        return h.value();
    }

    // Fills in what decides the item's pixels and where they go: `reach` is where it may paint,
    // `unclipped` where it would without its clip.
    void Describe(Item& item, const PixelRect& reach, const PixelRect& unclipped) const {
        ScrollFinder::Placed& p = item.placed;
        p.shape = ShapeOf(item);
        const double unit = options.scale * ScrollFinder::kUnit;
        p.x = std::llround(item.box.x * unit);
        p.y = std::llround(item.box.y * unit);
        p.clip = Pixels(item.clip);
        p.reach = unclipped;
        const bool plain = (item.kind == Kind::Fill || item.kind == Kind::Placeholder) &&
                           item.radius <= 0 && item.outline <= 0 && item.fill >= 1 &&
                           !item.preserveAspect;
        p.plain = plain ? Pixels(item.box).Intersect(p.clip) : PixelRect{};
        Hasher h;
        h.Add(p.shape);
        h.Add(item.box);
        h.Add(item.clip);
        item.drawn = {h.value(), reach};
    }

    // The pixels of a rectangle snapped to pixel edges (as Snap does).
    PixelRect Pixels(const Rect& r) const {
        const double s = options.scale;
        const int x0 = static_cast<int>(std::lround(r.x * s));
        const int y0 = static_cast<int>(std::lround(r.y * s));
        const int x1 = static_cast<int>(std::lround(r.xMax() * s));
        const int y1 = static_cast<int>(std::lround(r.yMax() * s));
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // Moves the pixels that land in `to` by (dx, dy) within the buffer.
    void MovePixels(const PixelRect& to, int dx, int dy) {
        cairo_surface_flush(surface);
        uint8_t* data = cairo_image_surface_get_data(surface);
        const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
        const size_t bytes = static_cast<size_t>(to.width) * 4;
        auto row = [&](int y) {
            std::memmove(
                data + static_cast<size_t>(y) * stride + static_cast<size_t>(to.x) * 4,
                data + static_cast<size_t>(y - dy) * stride + static_cast<size_t>(to.x - dx) * 4,
                bytes);
        };
        if (dy > 0)
            for (int y = to.yMax() - 1; y >= to.y; --y) row(y);
        else
            for (int y = to.y; y < to.yMax(); ++y) row(y);
        cairo_surface_mark_dirty(surface);
    }

    // The buffer pixels a rectangle of canvas points may touch: its edges rounded outwards,
    // with a margin for anti-aliased edges and hinted glyphs.
    PixelRect Reach(const Rect& r, int margin) const {
        const double s = options.scale;
        const int x0 = static_cast<int>(std::floor(r.x * s)) - margin;
        const int y0 = static_cast<int>(std::floor(r.y * s)) - margin;
        const int x1 = static_cast<int>(std::ceil(r.xMax() * s)) + margin;
        const int y1 = static_cast<int>(std::ceil(r.yMax() * s)) + margin;
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // The same as Reach for a box, from its corner and size in 1/256 pixels: two boxes a whole
    // number of pixels apart reach as far apart, whatever the last bits of their floats.
    PixelRect BoxReach(const Rect& r, int margin) const {
        const double unit = options.scale * ScrollFinder::kUnit;
        const int64_t x = std::llround(r.x * unit), y = std::llround(r.y * unit);
        const int64_t w = std::llround(r.width * unit), h = std::llround(r.height * unit);
        auto down = [](int64_t v) { return static_cast<int>(FloorDiv(v, ScrollFinder::kUnit)); };
        auto up = [](int64_t v) { return static_cast<int>(-FloorDiv(-v, ScrollFinder::kUnit)); };
        const int x0 = down(x) - margin, y0 = down(y) - margin;
        return {x0, y0, up(x + w) + margin - x0, up(y + h) + margin - y0};
    }
    static int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && (a < 0)); }

    // Where a label's glyphs may paint, from its drawn corner in whole pixels: a label moved by
    // whole pixels reaches as far moved.
    PixelRect TextReach(const TextEngine::Laid& laid, double x, double y, int margin) const {
        const double s = options.scale;
        const int px = static_cast<int>(std::lround(x * s));
        const int py = static_cast<int>(std::lround(y * s));
        const int x0 = px + static_cast<int>(std::floor(laid.inkX * s)) - margin;
        const int y0 = py + static_cast<int>(std::floor(laid.inkY * s)) - margin;
        const int x1 = px + static_cast<int>(std::ceil((laid.inkX + laid.inkWidth) * s)) + margin;
        int y1 = py + static_cast<int>(std::ceil((laid.inkY + laid.inkHeight) * s)) + margin;
        if (laid.keptHeight >= 0)
            y1 = std::min(y1, py + static_cast<int>(std::ceil(laid.keptHeight * s)) + margin);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    PixelRect Bounds() const { return {0, 0, PixelWidth(), PixelHeight()}; }

    // --- drawing ---------------------------------------------------------------------------

    // The first item paints every pixel opaquely (a screen's background): no need to clear.
    bool FirstItemCoversTheCanvas() const {
        if (items.empty()) return false;
        const Item& first = items.front();
        const Rect canvas{0, 0, options.canvasWidth, options.canvasHeight};
        const Rect box = Snap(first.box), clip = Snap(first.clip);
        auto covers = [&](const Rect& r) {
            return r.x <= 0 && r.y <= 0 && r.xMax() >= canvas.width && r.yMax() >= canvas.height;
        };
        return first.kind == Kind::Fill && first.color.a >= 1 && first.radius <= 0 &&
               first.outline <= 0 && first.fill >= 1 && covers(box) && covers(clip);
    }

    // Draws the items into `damage` (the whole buffer when it is empty): the damage is cleared
    // and every item reaching into it is drawn again, clipped to it.
    void Draw(const std::vector<PixelRect>& damage) {
        cairo_t* c = cr;
        cairo_reset_clip(c);
        cairo_identity_matrix(c);
        const bool whole = damage.empty();
        if (!whole) {
            for (const PixelRect& r : damage) cairo_rectangle(c, r.x, r.y, r.width, r.height);
            cairo_clip(c);
        }
        if (!whole || !FirstItemCoversTheCanvas()) {
            cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
            const Color& bg = options.clearColor;
            cairo_set_source_rgba(c, bg.r, bg.g, bg.b, bg.a);
            cairo_paint(c);
        }
        cairo_set_operator(c, CAIRO_OPERATOR_OVER);
        cairo_scale(c, options.scale, options.scale);

        stats.drawn = 0;
        Rect currentClip{-1, -1, -1, -1};
        bool clipped = false;
        for (const Item& item : items) {
            if (item.drawn.reach.empty()) continue;
            if (!whole && !Touches(item.drawn.reach, damage)) continue;
            if (!(item.clip == currentClip)) {
                currentClip = item.clip;
                // Back to the damage before the item's own clip narrows it.
                if (clipped) cairo_restore(c);
                cairo_save(c);
                clipped = true;
                const Rect s = Snap(item.clip);
                cairo_rectangle(c, s.x, s.y, s.width, s.height);
                cairo_clip(c);
            }
            if (item.difference) cairo_set_operator(c, CAIRO_OPERATOR_DIFFERENCE);
            switch (item.kind) {
                case Kind::Fill:
                    DrawFill(item, item.color);
                    break;
                case Kind::Placeholder: {
                    Color col = Multiply(kPlaceholder, item.color);
                    col.a = item.color.a;
                    DrawFill(item, col);
                    break;
                }
                case Kind::Picture:
                    DrawPicture(item);
                    break;
                case Kind::Label:
                    DrawText(item);
                    break;
            }
            if (item.difference) cairo_set_operator(c, CAIRO_OPERATOR_OVER);
        }
        if (clipped) cairo_restore(c);
        cairo_reset_clip(c);
        cairo_surface_flush(surface);
    }

    static bool Touches(const PixelRect& reach, const std::vector<PixelRect>& damage) {
        for (const PixelRect& r : damage)
            if (reach.Overlaps(r)) return true;
        return false;
    }

    void DrawFill(const Item& item, const Color& color) {
        cairo_t* c = cr;
        ++stats.drawn;
        const Rect area = item.preserveAspect ? Fit(item.box, item.aspect) : item.box;
        cairo_set_source_rgba(c, color.r, color.g, color.b, color.a);
        if (item.outline > 0) {
            // The band between the edge and the same shape inset by the width.
            const float w = std::min(item.outline, std::min(area.width, area.height) / 2);
            const Rect inner{area.x + w, area.y + w, area.width - 2 * w, area.height - 2 * w};
            cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
            RoundedRect(c, area, item.radius);
            RoundedRect(c, inner, std::max(0.0f, item.radius - w));
            cairo_fill(c);
            cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
        } else if (item.radius > 0) {
            const bool cut = item.fill < 1;
            if (cut) {
                cairo_save(c);
                const Rect part = FillPart(area, item.fill, item.vertical);
                cairo_rectangle(c, part.x, part.y, part.width, part.height);
                cairo_clip(c);
            }
            RoundedRect(c, area, item.radius, item.squareTop);
            cairo_fill(c);
            if (cut) cairo_restore(c);
        } else {
            const Rect s = Snap(FillPart(area, item.fill, item.vertical));
            cairo_rectangle(c, s.x, s.y, s.width, s.height);
            cairo_fill(c);
        }
    }

    void DrawPicture(const Item& item) {
        cairo_t* c = cr;
        const auto& texture = item.sprite->texture;
        // The shape filled, and where the picture lies (beyond the shape when it is cut to it).
        const Rect shape = item.preserveAspect ? Fit(item.box, item.aspect) : item.box;
        const Rect dest = item.cropToFill ? Envelope(item.box, item.aspect) : shape;
        const double s = options.scale;
        cairo_surface_t* picture =
            textures.Surface(texture, Tint(item.color), dest.width * s, dest.height * s);
        if (!picture) return;
        ++stats.drawn;
        const int pw = cairo_image_surface_get_width(picture);
        const int ph = cairo_image_surface_get_height(picture);
        // The picture as the source of a fill of its (rounded) rectangle: no clip mask for the
        // common case of an opaque picture.
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, pw / dest.width, ph / dest.height);
        cairo_matrix_translate(&m, -dest.x, -dest.y);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // The level is less than twice the drawn size: bilinear is enough.
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        const bool cut = item.fill < 1, faded = item.color.a < 1;
        if (cut || faded) cairo_save(c);
        if (cut) {
            const Rect part = FillPart(shape, item.fill, item.vertical);
            cairo_rectangle(c, part.x, part.y, part.width, part.height);
            cairo_clip(c);
        }
        if (item.radius > 0)
            RoundedRect(c, shape, item.radius);
        else
            cairo_rectangle(c, shape.x, shape.y, shape.width, shape.height);
        cairo_set_source(c, pattern);
        if (faded) {
            cairo_clip(c);
            cairo_paint_with_alpha(c, item.color.a);
        } else {
            cairo_fill(c);
        }
        if (cut || faded) cairo_restore(c);
        cairo_pattern_destroy(pattern);
    }

    // Lays out a label in its box and places it: the layout's top-left corner at (x, y).
    const TextEngine::Laid& PlaceText(const Text& t, const Rect& box, double& x, double& y) {
        TextEngine::Params p;
        p.text = t.text;
        p.fontSize = t.fontSize;
        p.style = t.fontStyle;
        p.align = static_cast<int>(std::lround(AnchorX(t.alignment) * 2));
        p.wrap = t.wrap;
        p.ellipsis = t.ellipsis;
        p.maxLines = std::max(0, t.maxLines);
        const bool boxed = (t.wrap || t.ellipsis) && box.width > 0;
        if (boxed) {
            p.width = box.width;
            if (t.wrap && t.ellipsis && p.maxLines == 0) p.height = box.height;
        } else {
            p.wrap = false;
            p.ellipsis = false;
        }
        const TextEngine::Laid& laid = text->Layout(p);
        const float ax = AnchorX(t.alignment), ay = AnchorY(t.alignment);
        x = SnapCoord(boxed ? box.x : box.x + (box.width - laid.width) * ax - laid.left);
        y = SnapCoord(box.y + (box.height - laid.height) * ay);
        return laid;
    }

    static Rect Extent(const TextEngine::Laid& laid, double x, double y) {
        return {static_cast<float>(x + laid.left), static_cast<float>(y), laid.width, laid.height};
    }

    void DrawText(const Item& item) {
        cairo_t* c = cr;
        const Text& t = *item.text;
        double x = 0, y = 0;
        const TextEngine::Laid& laid = PlaceText(t, item.box, x, y);
        if (!Overlaps(Extent(laid, x, y), item.clip)) return;
        ++stats.drawn;
        const bool cut = laid.keptHeight >= 0;
        if (cut) {
            cairo_save(c);
            cairo_rectangle(c, x + laid.left - t.fontSize, y, laid.width + 2 * t.fontSize,
                            laid.keptHeight);
            cairo_clip(c);
        }
        cairo_set_source_rgba(c, item.color.r, item.color.g, item.color.b, item.color.a);
        cairo_move_to(c, x, y);
        TextEngine::Show(c, laid);
        if (cut) cairo_restore(c);
    }
};

SceneRenderer::SceneRenderer() : SceneRenderer(Options{}) {}

SceneRenderer::SceneRenderer(Options options) : impl_(std::make_unique<Impl>(options)) {}

SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::SetScale(float scale) {
    // Refuses NaN as well as 0 and below; an unchanged scale returns early and keeps the buffer.
    if (!(scale > 0) || scale == impl_->options.scale) return;
    impl_->options.scale = scale;
    impl_->Resize();
}

float SceneRenderer::scale() const { return impl_->options.scale; }

Vector2 SceneRenderer::canvasSize() const {
    return {impl_->options.canvasWidth, impl_->options.canvasHeight};
}

void SceneRenderer::SetCanvasSize(Vector2 size) {
    SceneRenderer::Options& o = impl_->options;
    if (!(size.x > 0) || !(size.y > 0) || (size.x == o.canvasWidth && size.y == o.canvasHeight))
        return;
    o.canvasWidth = size.x;
    o.canvasHeight = size.y;
    impl_->Resize();
}

void SceneRenderer::SetClearColor(Color color) {
    if (color == impl_->options.clearColor) return;
    impl_->options.clearColor = color;
    impl_->valid = false;
}

bool SceneRenderer::Render(const Scene& scene) {
    Impl& d = *impl_;
    d.items.clear();
    const Rect canvas{0, 0, d.options.canvasWidth, d.options.canvasHeight};
    for (SceneObject* root : PointerInput::CanvasRoots(scene))
        d.Walk(*root, Rect{0, 0, 0, 0}, Vector2{1, 1}, canvas, 1.0f);
    d.drawn.clear();
    d.placed.clear();
    for (const Item& item : d.items) {
        d.drawn.push_back(item.drawn);
        d.placed.push_back(item.placed);
    }
    d.stats.items = d.items.size();
    d.stats.moved = 0;
    const PixelRect bounds = d.Bounds();
    bool whole = !d.valid;
    if (!whole) {
        const std::vector<PixelRect>& rects = d.damageFinder.Between(d.lastDrawn, d.drawn, bounds);
        d.stats.drew = !rects.empty();
        d.damage = rects;
        if (d.stats.drew &&
            d.scrollFinder.Find(d.lastPlaced, d.placed, d.damage, bounds, d.scroll)) {
            // What moved as a whole is moved; only what it uncovered and what changed is drawn.
            d.MovePixels(d.scroll.moved, d.scroll.dx, d.scroll.dy);
            d.stats.moved = d.scroll.moved.area();
            d.damage = d.scroll.redrawn;
        }
        long long area = 0;
        for (const PixelRect& r : d.damage) area += r.area();
        // Most of the buffer changed: one drawing of it all costs less than the clip.
        whole = 4 * area > 3 * bounds.area();
        if (d.stats.drew && !whole) {
            if (!d.damage.empty()) d.Draw(d.damage);
            d.stats.damagedPixels = area;
            if (d.stats.moved > 0) d.damage.push_back(d.scroll.moved);
        }
    }
    if (whole) {
        d.stats.drew = true;
        d.stats.moved = 0;
        d.damage.assign(1, bounds);
        d.Draw({});
        d.stats.damagedPixels = bounds.area();
    }
    if (d.stats.drew) {
        d.textures.Sweep();
        d.valid = true;
        ++d.drawings;
        std::swap(d.drawn, d.lastDrawn);
        std::swap(d.placed, d.lastPlaced);
    }
    d.stats.layouts = d.text->cachedLayouts();
    d.stats.textures = d.textures.size();
    return d.stats.drew;
}

const std::vector<PixelRect>& SceneRenderer::damage() const { return impl_->damage; }

uint64_t SceneRenderer::drawings() const { return impl_->drawings; }

void SceneRenderer::Invalidate() { impl_->valid = false; }

void SceneRenderer::ClearCaches() {
    impl_->valid = false;
    impl_->textures.Clear();
    impl_->text->ClearCache();
}

const SceneRenderer::Stats& SceneRenderer::stats() const { return impl_->stats; }

int SceneRenderer::width() const { return cairo_image_surface_get_width(impl_->surface); }
int SceneRenderer::height() const { return cairo_image_surface_get_height(impl_->surface); }
int SceneRenderer::stride() const { return cairo_image_surface_get_stride(impl_->surface); }
const uint8_t* SceneRenderer::data() const { return cairo_image_surface_get_data(impl_->surface); }

// ARGB32 holds each pixel as a native 32-bit word with colours multiplied by alpha; this divides
// alpha out again, rounded. Alpha 128 with red 64 gives (64 x 255 + 64) / 128 = 128. Outside the
// buffer the result is a default Rgba.
SceneRenderer::Rgba SceneRenderer::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return {};
    const auto* row = reinterpret_cast<const uint32_t*>(data() + static_cast<size_t>(y) * stride());
    const uint32_t p = row[x];
    const uint32_t a = p >> 24;
    auto straight = [a](uint32_t v) {
        return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + a / 2) / a));
    };
    return {straight((p >> 16) & 0xff), straight((p >> 8) & 0xff), straight(p & 0xff),
            static_cast<uint8_t>(a)};
}

// Writes the buffer as it stands, so Render must come first.
void SceneRenderer::WritePng(const std::filesystem::path& file) const {
    const cairo_status_t status = cairo_surface_write_to_png(impl_->surface, file.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("Cannot write " + file.string() + ": " +
                                 cairo_status_to_string(status));
}

TextMeasurer SceneRenderer::Measurer() const {
    // The measurer shares the engine, so it works on after the renderer is gone and measures with
    // the engine that draws.
    std::shared_ptr<TextEngine> engine = impl_->text;
    return [engine](const std::string& text, float fontSize, bool bold, float wrapWidth) {
        return engine->Measure(text, fontSize, bold, wrapWidth);
    };
}

void SceneRenderer::MeasureTextsOf(Scene& scene) const {
    // Works on a copy and puts it back, so the context's other settings stay as they are.
    RunContext context = scene.context();
    context.measurer = Measurer();
    scene.SetContext(std::move(context));
}

// The inverse of PixelToWorld: with a canvas 800 high at scale 2, world (10, 700) is pixel (20,
// 200) and back.
Vector2 SceneRenderer::WorldToPixel(Vector2 world) const {
    const float s = impl_->options.scale;
    return {world.x * s, (impl_->options.canvasHeight - world.y) * s};
}

Vector2 SceneRenderer::PixelToWorld(Vector2 pixel) const {
    const float s = impl_->options.scale;
    return {pixel.x / s, impl_->options.canvasHeight - pixel.y / s};
}

}  // namespace kavlo
