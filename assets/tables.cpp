#include "assets/assets.h"

std::array<std::int32_t, 256> sin128{};
std::array<std::int32_t, 256> cos256{};
std::array<std::int32_t, 256> sinShift256{};
std::array<std::int32_t, 256> cosShift256{};
std::array<std::int8_t, 256> sin96{};
std::array<std::int8_t, 256> sin2x70{};

void buildTables() {}
