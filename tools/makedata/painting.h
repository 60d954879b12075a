// What the painted pictures share: their size, gradients and soft edges, the fit of a line of
// the settings to the room its picture gives it, and the lettering and starry sky of the title
// and closing pictures. Only the painter's files (title_picture.cpp, closing_picture.cpp,
// background_picture.cpp, floor_texture.cpp) include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "assets/archive_format.h"
#include "makedata.h"

namespace makedata {

inline constexpr int width = archive::frameWidth;
inline constexpr int height = archive::frameHeight;
inline constexpr double pi = 3.14159265358979323846;

struct Stop {
    double at;
    Colour colour;
};

// The colour at t between the stops around it; before the first or after the last, theirs.
Colour gradient(std::initializer_list<Stop> stops, double t);

double smoothstep(double edge0, double edge1, double x);

// Coverage of a signed distance, antialiased over one pixel.
double coverage(double distance);

// Where a line of the settings is lettered: the picture, the file that would replace it, and
// the inked width the line may take there.
struct Place {
    const char* picture;
    const char* file;
    int room;
};

// The 640-pixel pictures leave their edges clear; the background's plates are 200 and 224
// pixels wide, less a few either side for the outline and shadow.
inline constexpr Place titlePlace{"the title picture", "title.png", 600};
inline constexpr Place closingPlace{"the closing picture", "closing.png", 600};
inline constexpr Place namePlate{"the background's name plate", "background.png", 192};
inline constexpr Place lowerPlate{"the background's lower plate", "background.png", 216};

// The scale a line of the settings is lettered at: the preferred one when the line fits its
// room, else the largest smaller one that fits; a line that fits at no scale is refused with
// the room there is, never clipped.
int fittingScale(const Font& font, const Lettering& lettering, std::string_view key,
                 std::string_view text, int spacing, int preferred, int smallest,
                 const Place& place);

// The top row that keeps a line lettered smaller than preferred on the same middle.
int centredTop(int top, int preferred, int scale);

inline constexpr int logoScale = 9;
inline constexpr int smallestLogoScale = 3;

// Large lettering: a soft glow, a drop shadow, a dark outline, then the face, lit from the
// upper left by a bevel taken from the blurred letter shapes.
template <typename Face>
void drawLogo(Image& image, const Font& font, std::string_view text, int scale, int y, Face face,
              Colour outline, Colour glow, int outlineWidth) {
    const int margin = 24;
    const Mask letters = textMask(font, text, scale, margin, 2);
    const int x = centred(letters, image.width);
    const Mask rim = grow(letters, outlineWidth);
    const Mask halo = blur(grow(letters, outlineWidth + 4), 6);
    drawMask(
        image, halo, x, y, [&](int, int) { return glow; }, 0.75);
    drawMask(
        image, blur(rim, 3), x + scale, y + scale, [](int, int) { return Colour{}; }, 0.8);
    drawMask(image, rim, x, y, [&](int, int) { return outline; });
    const Mask soft = blur(letters, std::max(1, scale / 3));
    drawMask(image, letters, x, y, [&](int fx, int fy) {
        const int mx = fx - x;
        const int my = fy - y;
        const double light = soft.sample(mx - 2, my - 2) - soft.sample(mx + 2, my + 2);
        const double top = static_cast<double>(my - margin) / (glyphRows * scale);
        Colour c = face(top);
        const double shade = std::clamp(light * 1.6, -1.0, 1.0);
        return shade > 0 ? mix(c, hex(0xFFFFFF), shade * 0.7) : mix(c, hex(0x000000), -shade * 0.6);
    });
}

// Small lettering with a one-pixel outline and a shadow, for names and lines of text.
void drawLabel(Image& image, const Font& font, std::string_view text, int scale, int y, Colour ink,
               Colour outline);

// Stars of the seed over the sky above bottom, fading towards the horizon.
void drawStars(Image& image, int bottom, std::uint32_t seed, int count);

}  // namespace makedata
