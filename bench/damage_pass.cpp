// How much of each frame every stage touches over one whole pass of the intro (reveal,
// curtain, all fifteen pages, closing), run headless on our archive: the rows each drawing step
// writes, the rows and pixels the background is laid again, the frame's damage, what the two
// shared images convert and what is sent to the server. Mean and worst per presented frame.
// Usage: invitation_damage [escape frame, 7815 by default]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/timeline.h"
#include "display/changed_rows.h"
#include "display/headless_script.h"
#include "scene/scene.h"

namespace {

struct Figure {
    const char* name;
    double sum = 0;
    long worst = 0;
    long frames = 0;

    void add(long value) {
        sum += static_cast<double>(value);
        worst = std::max(worst, value);
        ++frames;
    }
};

struct Span {
    long rows = 0;
    long pixels = 0;
};

Span measure(const FrameDamage& damage) {
    Span span;
    for (const ColumnSpan s : damage.rows) {
        if (!s.empty()) {
            ++span.rows;
            span.pixels += s.right - s.left;
        }
    }
    return span;
}

// Never a pixel of the made pictures, whose fourth byte is 0.
constexpr Pixel untouched = 0xFFFFFFFF;

long rowsWritten() {
    long rows = 0;
    for (int y = 0; y < frameHeight; ++y) {
        const Pixel* row = frameBuffer.data() + y * frameWidth;
        rows += std::any_of(row, row + frameWidth, [](Pixel p) { return p != untouched; });
    }
    return rows;
}

bool startPass(long escape, HeadlessScript script) {
    script.escapeAt = [escape](long index) { return index == escape; };
    setHeadlessScript(std::move(script));
    return startUp({.archivePath = INTRO_DIR "/data.kvz", .modulePath = nullptr}) ==
           StartUpResult::ready;
}

// before: the same figure when every frame laid the whole background, converted and sent
// the whole frame; negative where the step is unchanged.
void print(const Figure& f, long before) {
    const std::string was = before < 0 ? "as now" : std::to_string(before);
    std::printf("| %s | %.0f | %ld | %s |\n", f.name, f.sum / static_cast<double>(f.frames),
                f.worst, was.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const long escape = argc > 1 ? std::atol(argv[1]) : 7815;

    // The display's figures: the frame's damage as presented, the spans the two images in
    // turn convert (each what changed since it was last filled) and the rectangles sent. The
    // picture pixels are marked after each frame, without reporting it, so the next frame
    // shows which of them the background laid again; the damage records stay as in the intro.
    Figure damageRows{"frame damage, rows"}, damagePixels{"frame damage, pixels"};
    Figure laidRows{"background laid again, rows"}, laidPixels{"background laid again, pixels"};
    Figure convertedRows{"converted into the image, rows"};
    Figure convertedPixels{"converted into the image, pixels"};
    Figure sentPixels{"sent to the server, pixels"}, sentRectangles{"sent, rectangles"};
    FrameDamage imageBehind[2];
    imageBehind[0].markAll();
    imageBehind[1].markAll();
    long pictureRows = 0;
    long picturePixels = 0;
    HeadlessScript display;
    display.onFrame = [&](long index, const Pixel* frame) {
        const Span damage = measure(frameDamage);
        damageRows.add(damage.rows);
        damagePixels.add(damage.pixels);
        Span laid;
        for (int y = 0; y < frameHeight; ++y) {
            long laidHere = 0;
            for (int x = 0; x < frameWidth; ++x) {
                const int i = y * frameWidth + x;
                laidHere +=
                    (backgroundImage[i] >> 8 & 0xFF) != keyGreen && frame[i] == backgroundImage[i];
            }
            laid.rows += laidHere > 0;
            laid.pixels += laidHere;
        }
        laidRows.add(laid.rows);
        laidPixels.add(laid.pixels);
        FrameDamage& image = imageBehind[index % 2];
        imageBehind[0].add(frameDamage);
        imageBehind[1].add(frameDamage);
        const Span converted = measure(image);
        convertedRows.add(converted.rows);
        convertedPixels.add(converted.pixels);
        image.clear();
        ChangedRectangles rectangles;
        const int count = changedRectangles(frameDamage, rectangles);
        long sent = 0;
        for (int i = 0; i < count; ++i) {
            sent += static_cast<long>(rectangles[i].width) * rectangles[i].height;
        }
        sentPixels.add(sent);
        sentRectangles.add(count);
        for (int i = 0; i < framePixels; ++i) {
            if ((backgroundImage[i] >> 8 & 0xFF) != keyGreen) {
                frameBuffer[i] = untouched;
            }
        }
        return true;
    };
    if (!startPass(escape, display)) {
        std::fputs("invitation_damage: cannot read " INTRO_DIR "/data.kvz\n", stderr);
        return 1;
    }
    for (int y = 0; y < frameHeight; ++y) {
        const std::uint32_t runs = backgroundPictureRuns.rowStart[y + 1];
        pictureRows += runs > backgroundPictureRuns.rowStart[y];
    }
    for (std::uint32_t i = 0; i < backgroundPictureRuns.rowStart[frameHeight]; ++i) {
        picturePixels += backgroundPictureRuns.runs[i].count;
    }
    runTimeline();
    closeWindow();

    // The drawing steps' own rows, each drawn alone onto a marked frame with the state of
    // every scene frame of a second pass: the floor with the state it began with, the rest
    // with the state after it. These frames are not the intro's; only their rows count.
    Figure floorRows{"drawFloor, rows"}, boxRows{"drawBoxes, rows"};
    Figure wholeBoxRows{"the eight boxes drawn whole, rows"};
    Figure squareRows{"drawSquareTrail, rows"}, textRows{"drawTextPage, rows"};
    SceneState before{};
    bool started = false;
    HeadlessScript steps;
    steps.onFrame = [&](long, const Pixel*) {
        const SceneState after = sceneState;
        if (started && after.floorAngle != before.floorAngle) {
            const auto alone = [](auto draw) {
                frameBuffer.fill(untouched);
                draw();
                return rowsWritten();
            };
            sceneState = before;
            floorRows.add(alone([&] {
                drawFloor(before.floorOriginU, before.floorOriginV, before.floorZoom,
                          static_cast<int>(before.floorAngle & 255));
            }));
            sceneState = after;
            boxRows.add(alone(drawBoxes));
            wholeBoxRows.add(alone([&] {
                const int phase = after.wavePhase;
                for (int k = 0; k < 8; ++k) {
                    drawBox(after.boxBaseX + sin96[(2 * phase + 32 * (k + 1)) & 255],
                            after.boxBaseY + sin96[(phase + 32) & 255] + 100 * k);
                }
            }));
            squareRows.add(alone(drawSquareTrail));
            if (after.pageFrame != before.pageFrame) {
                textRows.add(alone(drawTextPage));
            }
            sceneState = after;
        }
        started = true;
        before = sceneState;
        return true;
    };
    startPass(escape, steps);
    runTimeline();
    closeWindow();

    std::printf("%ld presented frames; escape at %ld\n\n", damageRows.frames, escape);
    std::printf("| per presented frame | mean | worst | before |\n|---|---:|---:|---:|\n");
    print(floorRows, -1);
    std::printf("| %s | %.0f | %ld | %.0f (mean) |\n", boxRows.name,
                boxRows.sum / static_cast<double>(boxRows.frames), boxRows.worst,
                wholeBoxRows.sum / static_cast<double>(wholeBoxRows.frames));
    print(squareRows, -1);
    print(textRows, -1);
    print(laidRows, pictureRows);
    print(laidPixels, picturePixels);
    print(damageRows, frameHeight);
    print(damagePixels, framePixels);
    print(convertedRows, frameHeight);
    print(convertedPixels, framePixels);
    print(sentPixels, framePixels);
    print(sentRectangles, 1);
    std::printf(
        "\n(the floor, boxes, squares and text rows count scene frames only; the text's "
        "only frames with text)\n");
}
