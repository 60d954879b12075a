// Which part of each row of a frame may have been written: one span of columns a row, so the
// record has a fixed size (no allocation) and two records merge by a min and a max a row. The
// scene fills it as it draws; the display converts and sends only what it names.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "assets/assets.h"

struct ColumnSpan {
    std::uint16_t left;   // the first column
    std::uint16_t right;  // one past the last; the row is untouched when right <= left

    bool empty() const { return right <= left; }
};

struct FrameDamage {
    std::array<ColumnSpan, frameHeight> rows = emptyRows();

    void clear() { rows = emptyRows(); }

    // Rows top to bottom - 1, columns left to right - 1, cut to the frame.
    void mark(int top, int bottom, int left, int right) {
        top = std::max(top, 0);
        bottom = std::min(bottom, frameHeight);
        left = std::max(left, 0);
        right = std::min(right, frameWidth);
        if (left >= right) {
            return;
        }
        for (int y = top; y < bottom; ++y) {
            markRow(y, left, right);
        }
    }

    // left and right already inside the frame, left < right.
    void markRow(int y, int left, int right) {
        ColumnSpan& span = rows[y];
        span.left = std::min(span.left, static_cast<std::uint16_t>(left));
        span.right = std::max(span.right, static_cast<std::uint16_t>(right));
    }

    void markAll() { rows.fill({0, frameWidth}); }

    void add(const FrameDamage& other) {
        for (int y = 0; y < frameHeight; ++y) {
            if (!other.rows[y].empty()) {
                markRow(y, other.rows[y].left, other.rows[y].right);
            }
        }
    }

    bool empty() const {
        return std::all_of(rows.begin(), rows.end(), [](ColumnSpan s) { return s.empty(); });
    }

  private:
    static constexpr std::array<ColumnSpan, frameHeight> emptyRows() {
        std::array<ColumnSpan, frameHeight> all{};
        all.fill({frameWidth, 0});
        return all;
    }
};
