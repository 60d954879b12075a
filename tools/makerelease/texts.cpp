/*
 * Lays out the .nfo and file_id.diz from the folder's settings, own lines and credits. Each maker
 * appends to a Text, which wraps and indents as it goes, and takes the finished string at the end,
 * so the order of the calls is the order on the page. The two flags add the passages on the
 * Windows program and the web page. The .nfo grows as long as its content needs, while file_id.diz
 * is cut to a fixed number of lines.
 */
#include "tools/makerelease/texts.h"

#include <string_view>

#include "tools/makerelease/credits.h"
#include "tools/makerelease/title.h"
#include "tools/makerelease/wrap.h"

namespace release {

namespace {

// Collects output lines under one width. Each method ends what it adds with a newline, which
// makeFileIdDiz depends on when it counts lines. Wrapping is done to the width less the method's
// own indent, so the indent never pushes a line past it; verbatim alone doesn't wrap, and its
// caller must keep to the width.
class Text {
  public:
    explicit Text(int width) : width_(width) {}
    void line(std::string_view text = {}) {
        for (const std::string& wrapped : wrap(text, width_)) {
            text_ += wrapped + "\n";
        }
        // An empty text asks for a blank line, which is how the makers space out their sections.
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
        // A label starts in column 2 and has 14 columns before the value. The longest in use,
        // "organised by", takes 12 and leaves two spaces; a label over 14 would push its value out
        // of line with the wrapped rows below.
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
        // Four columns of indent come off the width, so in the .nfo the text wraps at 75 and the
        // line ends by column 79.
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
    // One column short of the .nfo's 80, so a full line leaves the last column free. The title is
    // drawn to the same limit.
    Text nfo(nfoColumns - 1);
    nfo.line();
    // A name of no letters the title can draw still gets a title: its file name's.
    const std::string& name = settings["party"];
    for (const std::string& row :
         drawTitle(drawable(name) ? name : party::fileStem(name), nfoColumns - 1)) {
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
    // The settings' keys serve as the labels too; a key that isn't given leaves no empty field
    // behind.
    for (const char* key : {"web", "contact"}) {
        if (settings.given(key)) {
            nfo.field(key, settings[key]);
        }
    }
    if (!folder.ownLines.empty()) {
        nfo.line();
        for (const std::string& own : folder.ownLines) {
            // Blank lines get no indent, so they carry no trailing spaces. The others were limited
            // to 77 characters when read and fit in 79 with it.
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
        // The name is built from the same file stem that makerelease uses to look for the page, so
        // the two must change together.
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
    // Upper-cases the first letter by ASCII arithmetic, which needs a lower-case letter there. The
    // list is never empty and its items all start with "the", so this holds; a new item must keep
    // to it.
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
    nfo.paragraph(windowsProgram ? "The intro is under the MIT licence (licences/invitation.txt); "
                                   "the licences of libxmp, of the GCC runtime and of mingw-w64's "
                                   "runtime are in licences/ too."
                                 : "The intro is under the MIT licence (licences/invitation.txt); "
                                   "the licences of libxmp and of the GCC runtime are in "
                                   "licences/ too.");
    nfo.line();
    return nfo.str();
}

// Builds the upper lines first, cuts them to nine and then adds the last one. With each value on
// one line, a full name and a web address, there are eight lines above it and nothing is lost. If
// the place wraps onto three lines there are ten, and the closing blank line and the one before it
// make way.
std::string makeFileIdDiz(const Folder& folder, bool windowsProgram, bool webPage) {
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
    // What the archive holds, on its last line whatever is left off above it.
    const std::string platforms =
        !windowsProgram && !webPage
            ? "linux x86-64 x11"
            : std::string("linux") + (windowsProgram ? "/windows" : "") + (webPage ? "/web" : "");
    // Added after the cut and without wrapping, so it must fit the 45 columns by itself: the
    // longest form, with "linux/windows/web", takes 42.
    const std::string holds = platforms + " intro, 640x480, xm music\n";
    std::string text = diz.str();
    std::size_t end = 0;
    // Steps past one newline per turn, leaving end just after the ninth line, or at the end of the
    // text when there are fewer. The resize then cuts between lines, never within one.
    for (int line = 0; line < dizLines - 1; ++line) {
        const std::size_t next = text.find('\n', end);
        if (next == std::string::npos) {
            break;
        }
        end = next + 1;
    }
    text.resize(end);
    return text + holds;
}

}  // namespace release
