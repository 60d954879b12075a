#include "tools/makerelease/texts.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "tools/party/files.h"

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

// Who invites: the makers, and those in "with" as organisers beside them.
std::string organisers(const party::Settings& settings) {
    return settings["with"].empty() ? settings["makers"]
                                    : settings["makers"] + " together with " + settings["with"];
}

// Letters and digits only, in lower case: "BitFest 2027" and "bitfest  2027" are one name.
std::string plain(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The full name, when it says more than the short one.
std::string fullNameBeyond(const party::Settings& settings) {
    const std::string& full = settings["full name"];
    return plain(full).empty() || plain(full) == plain(settings["party"]) ? std::string() : full;
}

// "a, b and c"
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return out;
}

constexpr std::string_view pictureNames[] = {"title", "closing", "background", "floor"};

bool supplied(const Folder& folder, std::string_view picture) {
    return std::find(folder.ownPictures.begin(), folder.ownPictures.end(), picture) !=
           folder.ownPictures.end();
}

std::vector<std::string> picturesMadeHere(const Folder& folder) {
    std::vector<std::string> made;
    for (const std::string_view picture : pictureNames) {
        if (!supplied(folder, picture)) {
            made.emplace_back(picture);
        }
    }
    return made;
}

constexpr std::string_view introsTools = "the invitation intro's own tools";

// Each role as the settings give it, or what is true of the folder: the code is the intro's,
// what the folder supplies as a file is the organisers', the rest the intro's tools made.
std::vector<std::pair<std::string, std::string>> credits(const Folder& folder) {
    const party::Settings& s = folder.settings;
    const auto role = [&](const char* key, std::string made) {
        return std::pair<std::string, std::string>(key, s.given(key) ? s[key] : std::move(made));
    };
    std::string pictures;
    const std::vector<std::string> madeHere = picturesMadeHere(folder);
    if (madeHere.empty()) {
        pictures = s["makers"];
    } else if (folder.ownPictures.empty()) {
        pictures = std::string(introsTools) + ", from the settings";
    } else {
        pictures = s["makers"] + " (" + listed(folder.ownPictures) + "); " +
                   std::string(introsTools) + " (" + listed(madeHere) + ")";
    }
    std::vector<std::pair<std::string, std::string>> out = {
        role("code", "the invitation intro"),
        role("pictures", pictures),
        role("music", folder.ownModule ? s["makers"]
                                       : std::string(introsTools) + ", from the folder's song.txt"),
        role("font", std::string(introsTools) + ", from the folder's font.txt"),
        role("text", s["makers"]),
    };
    return out;
}

// What the intro's own tools made, for the line that says so; never a part the folder
// supplied.
std::string madeByTheTools(const Folder& folder) {
    std::vector<std::string> made;
    for (const std::string& picture : picturesMadeHere(folder)) {
        made.push_back(picture == "floor" ? "the floor" : "the " + picture + " picture");
    }
    made.emplace_back("the font");
    if (!folder.ownModule) {
        made.emplace_back("the music");
    }
    return listed(made);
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
        constexpr int labelColumns = 16;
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

std::string makeNfo(const Folder& folder, bool windowsProgram, bool webPage) {
    const party::Settings& settings = folder.settings;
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
    const std::string fullName = fullNameBeyond(settings);
    if (!fullName.empty()) {
        nfo.centredLine(fullName);
    }
    nfo.centredLine(webPage          ? "an invitation for linux, windows and the web"
                    : windowsProgram ? "an invitation for linux and windows"
                                     : "an invitation for linux");
    nfo.line();
    nfo.field("party", fullName.empty() ? name : name + " - " + fullName);
    nfo.field("dates", settings["dates"]);
    nfo.field("place", settings["place"]);
    nfo.field("organised by", organisers(settings));
    for (const char* key : {"web", "contact"}) {
        if (settings.given(key)) {
            nfo.field(key, settings[key]);
        }
    }
    if (!folder.ownLines.empty()) {
        nfo.line();
        for (const std::string& own : folder.ownLines) {
            nfo.verbatim(own.empty() ? own : "  " + own);
        }
    }

    nfo.heading("running it");
    nfo.paragraph(
        "Unpack the archive anywhere, even on read-only media, and start ./invitation in its "
        "folder, or double-click it. It plays in a 640 x 480 window with its music. "
        "./invitation --fullscreen fills the screen, the picture enlarged by whole steps and "
        "centred; --scale N opens a window N times as large; --help tells every option. It reads "
        "data.kvz and module.xm from the folder it is started in or, when "
        "that has none, from beside itself. It changes nothing on the system and needs no "
        "root.");
    if (windowsProgram) {
        nfo.line();
        nfo.paragraph(
            "On Windows, double-click invitation.exe in the same folder: it shares data.kvz and "
            "module.xm with the Linux program and takes the same options from a console "
            "(invitation.exe --fullscreen, invitation.exe --help).");
    }
    if (webPage) {
        nfo.line();
        nfo.paragraph("In a browser, open " + party::fileStem(folder.settings["party"]) +
                      "-invitation.html: the whole intro is in that one page, which plays "
                      "offline. Click to start it with its music; F or the button fills the "
                      "screen.");
    }
    nfo.line();
    nfo.paragraph(
        "Keys: Escape closes the invitation; so do the window's close button and Alt-F4. "
        "Every other key is ignored.");

    nfo.heading("what it needs");
    nfo.paragraph(
        "Linux on x86-64 with an X11 desktop (or XWayland) whose screen has 24, 16 or 15 bits "
        "and MIT-SHM; libX11, libxcb with its Present part, libXext, libXrender, libXfixes, "
        "libasound and the GNU C library 2.35 or newer, as every desktop install of Ubuntu 22.04, "
        "Linux Mint 21 or later has. libxmp travels in lib/ "
        "beside the program and the C++ runtime is built in. Without a sound device it plays "
        "on silently.");
    if (windowsProgram) {
        nfo.line();
        nfo.paragraph(
            "invitation.exe: 64-bit Windows 10 or 11, nothing to install: its runtimes and "
            "libxmp are built in, and it sounds through the default device. Tried under wine "
            "only.");
    }
    if (webPage) {
        nfo.line();
        nfo.paragraph(
            "The page: a browser with WebAssembly and audio worklets, as every current one has. "
            "Tried in Chromium only.");
    }

    nfo.heading("credits");
    for (const auto& [role, who] : credits(folder)) {
        nfo.paragraph(role + ": " + who);
    }
    if (settings.given("other credit")) {
        nfo.paragraph(settings["other credit"]);
    }
    nfo.line();
    std::string made = madeByTheTools(folder);
    made[0] = static_cast<char>(made[0] - 'a' + 'A');
    std::string madeWith =
        "Made with libxmp (the module player), Xlib and MIT-SHM (the window), ALSA (the sound)";
    if (windowsProgram) {
        madeWith += ", GDI and WinMM (the window and the sound on Windows), mingw-w64";
    }
    if (webPage) {
        madeWith += ", a canvas and an audio worklet (the page), emscripten";
    }
    nfo.paragraph(made +
                  " are made by the invitation intro's own tools from the sources in its "
                  "party folder. " +
                  madeWith + ", GCC and CMake.");
    nfo.line();
    nfo.paragraph(windowsProgram ? "The licences of libxmp, of the GCC runtime and of mingw-w64's "
                                   "runtime are in licences/."
                                 : "The licences of libxmp and of the GCC "
                                   "runtime are in licences/.");
    nfo.line();
    return nfo.str();
}

std::string makeFileIdDiz(const Folder& folder) {
    const party::Settings& settings = folder.settings;
    Text diz(dizColumns);
    diz.centredLine(settings["party"] + " invitation");
    const std::string fullName = fullNameBeyond(settings);
    if (!fullName.empty()) {
        diz.centredLine(fullName);
    }
    diz.line();
    diz.line(settings["dates"]);
    diz.line(settings["place"]);
    diz.line("organised by " + organisers(settings));
    if (settings.given("web")) {
        diz.line(settings["web"]);
    }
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

std::optional<Folder> readFolder(const std::filesystem::path& settingsPath, std::string& error) {
    auto settings = party::readSettings(settingsPath, error);
    if (!settings) {
        return std::nullopt;
    }
    Folder folder{std::move(*settings), {}, false, {}};
    const std::filesystem::path where = settingsPath.parent_path();
    std::error_code code;
    const auto holds = [&](const std::string& file) {
        return std::filesystem::exists(std::filesystem::symlink_status(where / file, code));
    };
    for (const std::string_view picture : pictureNames) {
        if (holds(std::string(picture) + ".png")) {
            folder.ownPictures.emplace_back(picture);
        }
    }
    folder.ownModule = holds("module.xm");
    if (!holds("release.txt")) {
        return folder;
    }
    const std::filesystem::path own = where / "release.txt";
    const auto text = party::readSource(own, 64 * 1024, error);
    if (!text) {
        return std::nullopt;
    }
    int number = 0;
    for (std::size_t start = 0; start < text->size();) {
        const std::size_t end = std::min(text->find('\n', start), text->size());
        std::string line = text->substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string at = own.string() + ":" + std::to_string(number) + ": ";
        line.erase(line.find_last_not_of(' ') + 1);
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte > 0x7E) {
                error = at +
                        "holds a character outside plain printable ASCII (a tab, a carriage "
                        "return or a letter with an accent)";
                return std::nullopt;
            }
        }
        if (static_cast<int>(line.size()) > ownLineColumns) {
            error = at + std::to_string(line.size()) + " characters; a line holds at most " +
                    std::to_string(ownLineColumns);
            return std::nullopt;
        }
        folder.ownLines.push_back(std::move(line));
    }
    while (!folder.ownLines.empty() && folder.ownLines.back().empty()) {
        folder.ownLines.pop_back();
    }
    if (static_cast<int>(folder.ownLines.size()) > mostOwnLines) {
        error = own.string() + ": " + std::to_string(folder.ownLines.size()) +
                " lines; the .nfo takes at most " + std::to_string(mostOwnLines);
        return std::nullopt;
    }
    return folder;
}

}  // namespace release
