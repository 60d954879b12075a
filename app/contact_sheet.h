// The contact sheet: the title picture once revealed, each page of the invitation at rest and
// the closing picture once closed, side by side in one picture, each cell exactly the frame
// the capture presents for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "assets/assets.h"

// The frames the sheet shows, in its order, and the Escape that closes the intro after the
// last page.
std::vector<long> contactSheetFrames(long& escape);

// Frames copied into their cells as they are presented, written once all are in.
class ContactSheet {
  public:
    explicit ContactSheet(const std::vector<long>& frames);

    void place(long index, const Pixel* frame);
    // Written beside its name, each pixel as scale x scale, for the caller to rename into
    // place: the part's name, or none when it could not be written. It throws nothing, as the
    // maker page's intro, which makes the sheet too, is built without exceptions.
    std::string writeBeside(const std::filesystem::path& path, int scale) const;

  private:
    std::vector<long> frames_;
    int columns_;
    int rows_;
    int width_;
    int height_;
    std::vector<Pixel> pixels_;
};
