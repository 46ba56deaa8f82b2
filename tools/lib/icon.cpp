/*
 * Draws the icon twice from one set of measures, as pixels and as SVG, and packs both into a list
 * of theme files. For the pixels, Render averages points coloured by sample, which gets outline,
 * lit and shaded edges and shadow by asking OnTile about shifted points. Svg reaches the same look
 * with an outline path, shifted clip paths and a stroke. The two share constants but not code, so
 * a change to the shape or to the order of layers must be made in both.
 */
#include "icon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace icon {

// Visible to other files only because icon.h declares it extern first; a const at namespace level
// is otherwise private to its file.
const int kSizes[7] = {16, 24, 32, 48, 64, 128, 256};

namespace {

// The tile on a 256 x 256 drawing: the body, the knob circles (radius kR,
// centre kD beyond the edge) and the socket circles (kD inside the edge).
constexpr double kX0 = 48, kX1 = 200, kY0 = 60, kY1 = 212;
constexpr double kCx = (kX0 + kX1) / 2, kCy = (kY0 + kY1) / 2;
// kR must exceed kD, or the circles don't cross the edge and path() takes the root of a negative
// number. A knob reaches kR + kD = 42 beyond the body, up to y = 18 and right to x = 242, which
// leaves room for the shadow.
constexpr double kR = 26, kD = 16;
constexpr double kEdge = 10;     // width of the lit and the shaded edge
constexpr double kLine = 3;      // half the width of the outline
constexpr double kShadow = 8;    // offset of the shadow

struct Rgba {
    double r, g, b, a;  // 0..1, not premultiplied
};
const Rgba kLight = {1.0, 0.88, 0.55, 1};
const Rgba kDark = {0.62, 0.25, 0.12, 1};
const Rgba kOutline = {0.30, 0.13, 0.06, 1};
const Rgba kShadowColour = {0, 0, 0, 0.3};
const Rgba kFrom = {0.98, 0.77, 0.27, 1};  // fill, top left
const Rgba kTo = {0.84, 0.33, 0.19, 1};    // fill, bottom right

bool in_circle(double x, double y, double cx, double cy) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) < kR * kR;
}

// Fill colour of the gradient along the diagonal.
Rgba fill(double x, double y) {
    // 0 at (18, 18), 0.5 at (133, 133) and 1 at (248, 248), the same end points as the
    // linearGradient in Svg.
    const double t = std::clamp((x + y - 2 * 18) / (2 * 230.0), 0.0, 1.0);
    return {kFrom.r + (kTo.r - kFrom.r) * t, kFrom.g + (kTo.g - kFrom.g) * t, kFrom.b + (kTo.b - kFrom.b) * t, 1};
}

// Whether a point lies within `w` of the outline, on either side.
bool near_outline(double x, double y, double w) {
    const bool in = OnTile(x, y);
    // Tries 16 points on a circle of radius `w`; one on the other side than the centre means that
    // the outline runs between them.
    for (int i = 0; i < 16; i++) {
        const double a = i * 3.14159265358979 / 8;
        if (OnTile(x + w * std::cos(a), y + w * std::sin(a)) != in) return true;
    }
    return false;
}

// The colour of one point of the drawing.
Rgba sample(double x, double y) {
    // Order decides here. The outline comes first as it covers both sides of the edge, and dark
    // comes before light, so a point that meets both tests is shaded. Svg nests its clip paths to
    // the same effect.
    if (near_outline(x, y, kLine)) return kOutline;
    if (OnTile(x, y)) {
        // Shaded when a step of 10 right and down leaves the tile: (195, 205) leads to (205, 215),
        // which is outside.
        if (!OnTile(x + kEdge, y + kEdge)) return kDark;
        if (!OnTile(x - kEdge, y - kEdge)) return kLight;
        return fill(x, y);
    }
    if (OnTile(x - kShadow, y - kShadow)) return kShadowColour;
    return {0, 0, 0, 0};
}

std::string number(double v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// Components must lie in 0..1 to give two digits each, as the buffer just holds "#rrggbb" and its
// end. Alpha is left out. kFrom gives #fac445.
std::string hex(const Rgba& c) {
    char buf[8];
    snprintf(buf, sizeof buf, "#%02x%02x%02x", (int)std::lround(c.r * 255), (int)std::lround(c.g * 255),
             (int)std::lround(c.b * 255));
    return buf;
}

// The outline as an SVG path: straight edges and the arcs of knobs and sockets.
std::string path() {
    // About 20.49, so the top knob's arc runs from x = 103.51 to 144.49. In `r`, the flag 1 picks
    // the larger part of the circle. The digit added behind it is the direction: 1 bulges outwards
    // for knobs, 0 inwards for sockets, as the path goes clockwise.
    const double c = std::sqrt(kR * kR - kD * kD);  // half the chord on the edge
    const std::string r = number(kR) + " " + number(kR) + " 0 1 ";
    auto pt = [](double x, double y) { return number(x) + " " + number(y); };
    return "M " + pt(kX0, kY0) + " L " + pt(kCx - c, kY0) + " A " + r + "1 " + pt(kCx + c, kY0) + " L " +
           pt(kX1, kY0) + " L " + pt(kX1, kCy - c) + " A " + r + "1 " + pt(kX1, kCy + c) + " L " +
           pt(kX1, kY1) + " L " + pt(kCx + c, kY1) + " A " + r + "0 " + pt(kCx - c, kY1) + " L " +
           pt(kX0, kY1) + " L " + pt(kX0, kCy + c) + " A " + r + "0 " + pt(kX0, kCy - c) + " Z";
}

}  // namespace

bool OnTile(double x, double y) {
    const bool body = x >= kX0 && x < kX1 && y >= kY0 && y < kY1;
    const bool knob = in_circle(x, y, kCx, kY0 - kD) || in_circle(x, y, kX1 + kD, kCy);
    const bool socket = in_circle(x, y, kX0 + kD, kCy) || in_circle(x, y, kCx, kY1 - kD);
    // Sockets are cut from the body only, and knobs are added whole; the part of a knob's circle
    // inside the body changes nothing.
    return (body && !socket) || knob;
}

std::vector<uint8_t> Render(int size) {
    const int n = 4;  // samples per pixel and axis
    std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4);
    const double scale = 256.0 / size;
    for (int py = 0; py < size; py++) {
        for (int px = 0; px < size; px++) {
            double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
            for (int sy = 0; sy < n; sy++) {
                for (int sx = 0; sx < n; sx++) {
                    // Takes the centres of a 4 x 4 grid in the pixel, scaled to the drawing: at
                    // size 16 the first pixel is sampled at 2, 6, 10 and 14.
                    Rgba c = sample((px + (sx + 0.5) / n) * scale, (py + (sy + 0.5) / n) * scale);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            uint8_t* o = &out[(static_cast<size_t>(py) * size + px) * 4];
            // Colours are weighted by alpha and divided by its sum, so empty samples don't darken
            // the edge: 8 outline and 8 empty samples keep the outline's colour at alpha 128.
            // Without any coverage the zeros from the vector stay.
            if (a > 0) {
                o[0] = static_cast<uint8_t>(std::lround(255 * r / a));
                o[1] = static_cast<uint8_t>(std::lround(255 * g / a));
                o[2] = static_cast<uint8_t>(std::lround(255 * b / a));
            }
            o[3] = static_cast<uint8_t>(std::lround(255 * a / (n * n)));
        }
    }
    return out;
}

std::string Svg() {
    const std::string d = path();
    const std::string e = number(kEdge);
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n";
    s += "  <defs>\n";
    s += "    <path id=\"tile\" d=\"" + d + "\"/>\n";
    s += "    <linearGradient id=\"fill\" gradientUnits=\"userSpaceOnUse\" x1=\"18\" y1=\"18\" x2=\"248\" "
         "y2=\"248\">\n";
    s += "      <stop offset=\"0\" stop-color=\"" + hex(kFrom) + "\"/>\n";
    s += "      <stop offset=\"1\" stop-color=\"" + hex(kTo) + "\"/>\n";
    s += "    </linearGradient>\n";
    s += "    <clipPath id=\"on-tile\"><use xlink:href=\"#tile\"/></clipPath>\n";
    // Moving the tile by -e keeps the points whose neighbour at (+e, +e) is on the tile, the test
    // that sample makes for the shaded edge.
    s += "    <clipPath id=\"not-bottom-right\"><use xlink:href=\"#tile\" transform=\"translate(-" + e + " -" +
         e + ")\"/></clipPath>\n";
    s += "    <clipPath id=\"not-top-left\"><use xlink:href=\"#tile\" transform=\"translate(" + e + " " + e +
         ")\"/></clipPath>\n";
    s += "  </defs>\n";
    s += "  <use xlink:href=\"#tile\" transform=\"translate(" + number(kShadow) + " " + number(kShadow) +
         ")\" fill=\"#000000\" fill-opacity=\"0.3\"/>\n";
    // Each inner group paints over the one around it: dark on the whole tile, light where the edge
    // isn't shaded, the gradient where it is neither.
    s += "  <g clip-path=\"url(#on-tile)\">\n";
    s += "    <rect width=\"256\" height=\"256\" fill=\"" + hex(kDark) + "\"/>\n";
    s += "    <g clip-path=\"url(#not-bottom-right)\">\n";
    s += "      <rect width=\"256\" height=\"256\" fill=\"" + hex(kLight) + "\"/>\n";
    s += "      <g clip-path=\"url(#not-top-left)\">\n";
    s += "        <rect width=\"256\" height=\"256\" fill=\"url(#fill)\"/>\n";
    s += "      </g>\n";
    s += "    </g>\n";
    s += "  </g>\n";
    // A stroke is centred on its path, so twice kLine reaches kLine to each side, like
    // near_outline.
    s += "  <use xlink:href=\"#tile\" fill=\"none\" stroke=\"" + hex(kOutline) + "\" stroke-width=\"" +
         number(2 * kLine) + "\"/>\n";
    s += "</svg>\n";
    return s;
}

std::vector<std::pair<std::string, pngw::Bytes>> IconFiles() {
    std::vector<std::pair<std::string, pngw::Bytes>> files;
    for (int size : kSizes) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        files.push_back({"hicolor/" + dim + "/apps/tessel.png", pngw::EncodePng(size, size, Render(size))});
    }
    const std::string svg = Svg();
    files.push_back({"hicolor/scalable/apps/tessel.svg", pngw::Bytes(svg.begin(), svg.end())});
    return files;
}

}  // namespace icon
