#include <cmath>

#include "assets/assets.h"

std::array<std::int32_t, 256> sin128{};
std::array<std::int32_t, 256> cos256{};
std::array<std::int32_t, 256> sinShift256{};
std::array<std::int32_t, 256> cosShift256{};
std::array<std::int8_t, 256> sin96{};
std::array<std::int8_t, 256> sin2x70{};

void buildTables() {
    for (int i = 0; i < 256; ++i) {
        // The angle is held in single precision: the tables' off-by-one entries near the
        // quarter turns come from that rounding, so it must not be skipped.
        const double angle = static_cast<float>(i * 3.14159265 * 0.0078125);
        const double shifted = angle + 1.571;
        // static_cast truncates toward zero, which the tables rely on for negative values.
        sin128[i] = static_cast<std::int32_t>(std::sin(angle) * 128);
        cos256[i] = static_cast<std::int32_t>(std::cos(angle) * 256);
        sinShift256[i] = static_cast<std::int32_t>(std::sin(shifted) * 256);
        cosShift256[i] = static_cast<std::int32_t>(std::cos(shifted) * 256);
        sin96[i] = static_cast<std::int8_t>(std::sin(angle) * 96);
        sin2x70[i] = static_cast<std::int8_t>(std::sin(2 * angle) * 70);
    }
}
