/*
 * Plain value types for UI geometry and colour, with the conversion of a text anchor into
 * fractions. Their equality operators compare member by member without a tolerance, so values that
 * differ by a rounding error count as different.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace kavlo {

struct Vector2 {
    float x = 0;
    float y = 0;
    Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    Vector2 operator*(float k) const { return {x * k, y * k}; }
    bool operator==(const Vector2&) const = default;
};

struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

// An axis-aligned rectangle, y up: (x, y) is the bottom-left corner.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    // The edges belong to the rectangle, so a point on a border shared by two rectangles is in
    // both.
    bool Contains(Vector2 p) const {
        return p.x >= x && p.x <= xMax() && p.y >= y && p.y <= yMax();
    }
    // Rectangles that do not meet give a size of 0, not a negative one: spans 0..10 and 20..30
    // give x 20, width 0. Test the size for emptiness, since Contains still accepts points on an
    // empty rectangle's edge.
    Rect Intersect(const Rect& o) const {
        const float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        const float x1 = std::min(xMax(), o.xMax()), y1 = std::min(yMax(), o.yMax());
        return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    }
    bool operator==(const Rect&) const = default;
};

// A colour with components 0..1.
struct Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    bool operator==(const Color&) const = default;

    static Color White() { return {1, 1, 1, 1}; }
    static Color Black() { return {0, 0, 0, 1}; }
    static Color Clear() { return {0, 0, 0, 0}; }
    // Takes red from bits 16 to 23, green from 8 to 15 and blue from the lowest eight: 0xff8000
    // gives 1, about 0.502 and 0. Higher bits are ignored and alpha is not clamped.
    static Color FromHex(unsigned rgb, float alpha = 1) {
        return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f,
                alpha};
    }
};

struct RectOffset {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    bool operator==(const RectOffset&) const = default;
};

// Where content sits inside a larger area.
enum class TextAnchor {
    // AnchorX and AnchorY compute from this order, three columns to a row: LowerCenter is 7, so 7
    // % 3 = 1 gives x 0.5 and 7 / 3 = 2 gives y 1.
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

// Fractions (0 left/top .. 1 right/bottom) of an anchor along each axis.
inline float AnchorX(TextAnchor a) { return (static_cast<int>(a) % 3) * 0.5f; }
inline float AnchorY(TextAnchor a) { return (static_cast<int>(a) / 3) * 0.5f; }

}  // namespace kavlo
