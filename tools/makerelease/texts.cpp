#include "tools/makerelease/texts.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

namespace release {

namespace {

constexpr int glyphRows = 5;
using Glyph = std::array<std::string_view, glyphRows>;

// The title's letters, drawn for it; a character without a glyph is drawn as a space.
const std::map<char, Glyph> titleGlyphs = {
    {'a', {" ### ", "#   #", "#####", "#   #", "#   #"}},
    {'b', {"#### ", "#   #", "#### ", "#   #", "#### "}},
    {'c', {" ####", "#    ", "#    ", "#    ", " ####"}},
    {'d', {"#### ", "#   #", "#   #", "#   #", "#### "}},
    {'e', {"#####", "#    ", "#### ", "#    ", "#####"}},
    {'f', {"#####", "#    ", "#### ", "#    ", "#    "}},
    {'g', {" ####", "#    ", "#  ##", "#   #", " ####"}},
    {'h', {"#   #", "#   #", "#####", "#   #", "#   #"}},
    {'i', {"###", " # ", " # ", " # ", "###"}},
    {'j', {"  ###", "   # ", "   # ", "#  # ", " ##  "}},
    {'k', {"#   #", "#  # ", "###  ", "#  # ", "#   #"}},
    {'l', {"#    ", "#    ", "#    ", "#    ", "#####"}},
    {'m', {"#   #", "## ##", "# # #", "#   #", "#   #"}},
    {'n', {"#   #", "##  #", "# # #", "#  ##", "#   #"}},
    {'o', {" ### ", "#   #", "#   #", "#   #", " ### "}},
    {'p', {"#### ", "#   #", "#### ", "#    ", "#    "}},
    {'q', {" ### ", "#   #", "# # #", "#  # ", " ## #"}},
    {'r', {"#### ", "#   #", "#### ", "#  # ", "#   #"}},
    {'s', {" ####", "#    ", " ### ", "    #", "#### "}},
    {'t', {"#####", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'u', {"#   #", "#   #", "#   #", "#   #", " ### "}},
    {'v', {"#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'w', {"#   #", "#   #", "# # #", "## ##", "#   #"}},
    {'x', {"#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'y', {"#   #", " # # ", "  #  ", "  #  ", "  #  "}},
    {'z', {"#####", "   # ", "  #  ", " #   ", "#####"}},
    {'0', {" ### ", "#  ##", "# # #", "##  #", " ### "}},
    {'1', {" # ", "## ", " # ", " # ", "###"}},
    {'2', {" ### ", "#   #", "  ## ", " #   ", "#####"}},
    {'3', {"#### ", "    #", " ### ", "    #", "#### "}},
    {'4', {"#  # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "#### "}},
    {'6', {" ### ", "#    ", "#### ", "#   #", " ### "}},
    {'7', {"#####", "   # ", "  #  ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", " ### ", "#   #", " ### "}},
    {'9', {" ### ", "#   #", " ####", "    #", " ### "}},
    {'!', {"#", "#", "#", " ", "#"}},
    {'-', {"    ", "    ", "####", "    ", "    "}},
    {'.', {" ", " ", " ", " ", "#"}},
    {'\'', {"#", "#", " ", " ", " "}},
    {'&', {" ##  ", "#  # ", " ## #", "#  # ", " ## #"}},
    {' ', {"   ", "   ", "   ", "   ", "   "}},
};

const Glyph& glyphOf(char c) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto found = titleGlyphs.find(lower);
    return found == titleGlyphs.end() ? titleGlyphs.at(' ') : found->second;
}

// Columns of text drawn in the title's letters: two a stroke, a gap of two between letters.
int drawnWidth(std::string_view text) {
    int width = 0;
    for (const char c : text) {
        width += 2 * static_cast<int>(glyphOf(c)[0].size()) + 2;
    }
    return std::max(width - 2, 0);
}

// Words packed greedily into lines of at most width columns, as measured; a word longer than
// a line is cut.
template <typename Measure>
std::vector<std::string> wrapWith(std::string_view text, int width, Measure measure) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        std::string word(text.substr(start, end - start));
        start = end + 1;
        if (word.empty()) {
            continue;
        }
        while (measure(word) > width) {
            std::size_t fits = word.size() - 1;
            while (fits > 1 && measure(word.substr(0, fits)) > width) {
                --fits;
            }
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            lines.push_back(word.substr(0, fits));
            word.erase(0, fits);
        }
        if (line.empty()) {
            line = word;
        } else if (measure(line + " " + word) <= width) {
            line += " " + word;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> wrap(std::string_view text, int width) {
    return wrapWith(text, width, [](const std::string& s) { return static_cast<int>(s.size()); });
}

std::string centred(std::string_view text, int width) {
    const int margin = std::max((width - static_cast<int>(text.size())) / 2, 0);
    return std::string(static_cast<std::size_t>(margin), ' ') + std::string(text);
}

// The name in the title's letters, each stroke two columns wide so it reads as a logo, a
// line of letters per line of words.
std::vector<std::string> drawTitle(std::string_view name, int width) {
    std::vector<std::string> drawn;
    for (const std::string& words : wrapWith(name, width, drawnWidth)) {
        const std::string margin(static_cast<std::size_t>((width - drawnWidth(words)) / 2), ' ');
        for (int row = 0; row < glyphRows; ++row) {
            std::string line = margin;
            for (const char c : words) {
                for (const char stroke : glyphOf(c)[row]) {
                    line += stroke == '#' ? "##" : "  ";
                }
                line += "  ";
            }
            line.erase(line.find_last_not_of(' ') + 1);
            drawn.push_back(line);
        }
        drawn.emplace_back();
    }
    return drawn;
}

std::string invitedBy(const party::Settings& settings) {
    return settings["with"].empty() ? settings["makers"]
                                    : settings["makers"] + " with " + settings["with"];
}

class Text {
  public:
    explicit Text(int width) : width_(width) {}
    void line(std::string_view text = {}) {
        for (const std::string& wrapped : wrap(text, width_)) {
            text_ += wrapped + "\n";
        }
        if (text.empty()) {
            text_ += "\n";
        }
    }
    // As it stands: the title's rows keep their spaces.
    void verbatim(std::string_view text) { text_ += std::string(text) + "\n"; }
    void centredLine(std::string_view text) {
        for (const std::string& wrapped : wrap(text, width_)) {
            text_ += centred(wrapped, width_) + "\n";
        }
    }
    // "  label   value", the value wrapped under itself.
    void field(std::string_view label, std::string_view value) {
        constexpr int labelColumns = 12;
        bool first = true;
        for (const std::string& wrapped : wrap(value, width_ - labelColumns)) {
            std::string start(labelColumns, ' ');
            if (first) {
                start.replace(2, label.size(), label);
            }
            text_ += start + wrapped + "\n";
            first = false;
        }
    }
    void heading(std::string_view title) {
        text_ += "\n  " + std::string(title) + "\n  " + std::string(title.size(), '-') + "\n";
    }
    void paragraph(std::string_view text) {
        for (const std::string& wrapped : wrap(text, width_ - 4)) {
            text_ += "    " + wrapped + "\n";
        }
    }
    std::string str() const { return text_; }

  private:
    int width_;
    std::string text_;
};

}  // namespace

std::string makeNfo(const party::Settings& settings) {
    Text nfo(nfoColumns - 1);
    nfo.line();
    // A name of no letters the title can draw still gets a title: its file name's.
    const std::string& name = settings["party"];
    const bool drawable = std::any_of(name.begin(), name.end(), [](char c) {
        return c != ' ' && &glyphOf(c) != &titleGlyphs.at(' ');
    });
    for (const std::string& row :
         drawTitle(drawable ? name : party::fileStem(name), nfoColumns - 1)) {
        nfo.verbatim(row);
    }
    nfo.centredLine(settings["full name"]);
    nfo.centredLine("an invitation for linux");
    nfo.line();
    nfo.field("party", settings["party"] + " - " + settings["full name"]);
    nfo.field("dates", settings["dates"]);
    nfo.field("place", settings["place"]);
    nfo.field("from", invitedBy(settings));

    nfo.heading("running it");
    nfo.paragraph(
        "Unpack the archive anywhere, even on read-only media, and start ./invitation in its "
        "folder, or double-click it. It plays in a 640 x 480 window with its music. "
        "./invitation --fullscreen fills the screen, the picture enlarged by whole steps and "
        "centred; --scale N opens a window N times as large; --help tells every option. It reads "
        "data.kvz and module.xm from the folder it is started in or, when "
        "that has none, from beside itself. It changes nothing on the system and needs no "
        "root.");
    nfo.line();
    nfo.paragraph(
        "Keys: Escape closes the invitation; so do the window's close button and Alt-F4. "
        "Every other key is ignored.");

    nfo.heading("what it needs");
    nfo.paragraph(
        "Linux on x86-64 with an X11 desktop (or XWayland) whose screen has 24, 16 or 15 bits "
        "and MIT-SHM; libX11, libXext, libXrender, libasound and the GNU C library 2.35 or newer, "
        "as every "
        "desktop install of Ubuntu 22.04, Linux Mint 21 or later has. libxmp travels in lib/ "
        "beside the program and the C++ runtime is built in. Without a sound device it plays "
        "on silently.");

    nfo.heading("credits");
    nfo.paragraph("code, pictures, font and music: " + invitedBy(settings));
    nfo.paragraph(
        "Every picture, the font and the music are made by the invitation's own tools from "
        "its own sources. Made with libxmp (the module player), Xlib and MIT-SHM (the "
        "window), ALSA (the sound), GCC and CMake.");
    nfo.line();
    nfo.paragraph(
        "The licences of libxmp and of the GCC "
        "runtime are in licences/.");
    nfo.line();
    return nfo.str();
}

std::string makeFileIdDiz(const party::Settings& settings) {
    Text diz(dizColumns);
    diz.centredLine(settings["party"] + " invitation");
    diz.centredLine(settings["full name"]);
    diz.line();
    diz.line(settings["dates"]);
    diz.line(settings["place"]);
    diz.line("from " + invitedBy(settings));
    diz.line();
    diz.line("linux x86-64 x11 intro, 640x480, xm music");
    std::string text = diz.str();
    std::size_t end = 0;
    for (int line = 0; line < dizLines; ++line) {
        const std::size_t next = text.find('\n', end);
        if (next == std::string::npos) {
            break;
        }
        end = next + 1;
    }
    text.resize(end);
    return text;
}

}  // namespace release
