// The intro's command line: what each argument list asks for, and the one line for a mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Runs argument lists through parseOptions and checks the one result that matters for each
// outcome. Each row of the table becomes a test of its own: the body puts a program name in front
// of the row's arguments, parses them, and compares the outcome before anything else. A run is
// then flattened to one line of text by describe and compared whole, while a mistake is searched
// for the row's words and checked for its form. A separate test calls shownArgument directly, to
// compare the exact text given for single characters.
struct OptionsCase {
    const char* name;
    std::vector<const char*> arguments;
    // Decides how the expected text is read: compared whole for a run, searched for in a mistake,
    // and not looked at for help, whose rows leave it empty.
    OptionsOutcome outcome;
    // For a run, what the intro is asked to do, as described below; for a mistake, a part of
    // the line that names it.
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionsCase. Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const OptionsCase& optionsCase, std::ostream* out) {
    *out << optionsCase.name;
}

// Puts every compared field into one string, so a row states the defaults too and an option that
// changes a second field by accident fails. For {"--scale", "3"} it gives "window x3 data - module
// -".
std::string describe(const IntroOptions& options) {
    // A path that was not given is null, and appending a null pointer to a string is undefined, so
    // it becomes "-". A file really named "-" would read the same here, so no row should rely on
    // one.
    const auto orNone = [](const char* path) { return path == nullptr ? "-" : path; };
    return std::string(options.fullscreen ? "fullscreen" : "window") + " x" +
           std::to_string(options.scale) + " data " + orNone(options.dataPath) + " module " +
           orNone(options.modulePath);
}

class OptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, ReadsTheArguments) {
    const OptionsCase& optionsCase = GetParam();
    // The first element stands for the program name, as in main. Unlike main's array, this one has
    // no null pointer after the last argument, so the parser has to go by the count alone.
    std::vector<const char*> argv{"invitation"};
    argv.insert(argv.end(), optionsCase.arguments.begin(), optionsCase.arguments.end());
    const ParsedOptions parsed = parseOptions(static_cast<int>(argv.size()), argv.data());

    // An ASSERT, since the switch below goes by the parsed outcome and would hold the row's text
    // against the wrong kind of result if the two differed.
    ASSERT_EQ(parsed.outcome, optionsCase.outcome) << parsed.mistake;
    switch (parsed.outcome) {
        case OptionsOutcome::run:
            EXPECT_EQ(describe(parsed.options), optionsCase.expected);
            break;
        case OptionsOutcome::help:
            break;
        case OptionsOutcome::mistake:
            // The search accepts the words anywhere in the line, so a mistake row with empty
            // expected text would pass whatever was said.
            EXPECT_NE(parsed.mistake.find(optionsCase.expected), std::string::npos)
                << parsed.mistake;
            EXPECT_EQ(parsed.mistake.find('\n'), std::string::npos) << "one line only";
            EXPECT_TRUE(parsed.mistake.starts_with("invitation: ")) << parsed.mistake;
            // Nothing of an argument reaches the terminal as a command.
            for (const char c : parsed.mistake) {
                // Plain char may be signed: the byte 0xC3 of a UTF-8 letter would then be -61 and
                // fail the comparison with 0x20.
                const auto byte = static_cast<unsigned char>(c);
                // Bytes from 0x80 up pass, since UTF-8 letters are shown as they are. An unescaped
                // C1 control such as C2 9B would pass too; only the expected text of its own row
                // catches that.
                EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << int(byte) << " shown";
            }
            break;
    }
}

using O = OptionsOutcome;

// The names become parts of test names, so they must be unique and hold only letters, digits or
// underscores. Expected escapes are written with a doubled backslash because the message holds the
// visible characters \x1B, not the byte. Where a hex digit follows a byte, as in "\xc2\x9b" "2J",
// the literal is split, or the 2 would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Arguments, OptionsTest,
    testing::Values(
        OptionsCase{"None", {}, O::run, "window x1 data - module -"},
        OptionsCase{"Fullscreen", {"--fullscreen"}, O::run, "fullscreen x1 data - module -"},
        OptionsCase{"ShortFullscreen", {"-f"}, O::run, "fullscreen x1 data - module -"},
        OptionsCase{"ScaleSeparate", {"--scale", "3"}, O::run, "window x3 data - module -"},
        OptionsCase{"ScaleJoined", {"--scale=8"}, O::run, "window x8 data - module -"},
        OptionsCase{"ScaleOne", {"--scale", "1"}, O::run, "window x1 data - module -"},
        OptionsCase{"Files",
                    {"--data", "/tmp/a.kvz", "--module=b.xm"},
                    O::run,
                    "window x1 data /tmp/a.kvz module b.xm"},
        // A file name that looks like an option is still the value it follows.
        OptionsCase{
            "FileNamedLikeAnOption", {"--data", "-f"}, O::run, "window x1 data -f module -"},
        OptionsCase{
            "LastOfTwoWins", {"--scale", "2", "--scale", "4"}, O::run, "window x4 data - module -"},
        OptionsCase{"Help", {"--help"}, O::help, ""}, OptionsCase{"ShortHelp", {"-h"}, O::help, ""},
        OptionsCase{"HelpAfterOthers", {"-f", "--help"}, O::help, ""},
        OptionsCase{"UnknownLong", {"--fulscreen"}, O::mistake, "unknown option --fulscreen"},
        OptionsCase{"UnknownShort", {"-x"}, O::mistake, "unknown option -x"},
        OptionsCase{"Positional", {"junk"}, O::mistake, "unexpected argument junk"},
        // The mistake comes first, so --help after it is not reached.
        OptionsCase{"MistakeBeforeHelp", {"-x", "--help"}, O::mistake, "-x"},
        OptionsCase{"FlagWithValue", {"--fullscreen=1"}, O::mistake, "--fullscreen takes no value"},
        OptionsCase{"ShortNameWithValue", {"-f=1"}, O::mistake, "unknown option -f=1"},
        OptionsCase{"UnknownWithValue", {"--size=2"}, O::mistake, "unknown option --size=2"},
        OptionsCase{"LoneDash", {"-"}, O::mistake, "unexpected argument -"},
        OptionsCase{"ScaleZero", {"--scale", "0"}, O::mistake, "from 1 to 8, not \"0\""},
        OptionsCase{"ScaleNine", {"--scale", "9"}, O::mistake, "not \"9\""},
        OptionsCase{"ScaleNegative", {"--scale=-2"}, O::mistake, "not \"-2\""},
        OptionsCase{"ScaleNotANumber", {"--scale", "2x"}, O::mistake, "not \"2x\""},
        OptionsCase{"ScaleEmpty", {"--scale="}, O::mistake, "not \"\""},
        OptionsCase{"ScaleHuge", {"--scale", "99999999999"}, O::mistake, "from 1 to 8"},
        OptionsCase{"ScaleMissing", {"--scale"}, O::mistake, "--scale needs a value"},
        OptionsCase{"DataMissing", {"--data"}, O::mistake, "--data needs a value"},
        OptionsCase{"ModuleEmpty", {"--module="}, O::mistake, "--module needs a file name"},
        OptionsCase{"FullscreenAndScale", {"-f", "--scale", "2"}, O::mistake, "together"},
        OptionsCase{"EndOfOptions", {"-f", "--"}, O::run, "fullscreen x1 data - module -"},
        OptionsCase{"AfterTheEndOfOptions", {"--", "-f"}, O::mistake, "unexpected argument -f"},
        OptionsCase{
            "FileNamedTheEndOfOptions", {"--data", "--"}, O::run, "window x1 data -- module -"},
        OptionsCase{"ControlBytesShownEscaped",
                    {"--\x1b]0;x\x07\x7f"},
                    O::mistake,
                    "unknown option --\\x1B]0;x\\x07\\x7F"},
        OptionsCase{"BrokenUtf8ShownEscaped",
                    {"junk\xff\xc3"},
                    O::mistake,
                    "unexpected argument junk\\xFF\\xC3"},
        OptionsCase{"C1ControlShownEscaped",
                    {"--scale",
                     "\xc2\x9b"
                     "2J"},
                    O::mistake,
                    "not \"\\xC2\\x9B2J\""},
        OptionsCase{"UnseenCharactersShownEscaped",
                    {"--a\u202e\u2028\u200bexe"},
                    O::mistake,
                    "unknown option --a\\xE2\\x80\\xAE\\xE2\\x80\\xA8\\xE2\\x80\\x8Bexe"},
        OptionsCase{"Utf8ShownAsItIs",
                    {"--gr\xc3\xb6\xc3\x9f\xe2\x82\xac"},
                    O::mistake,
                    "unknown option --gr\xc3\xb6\xc3\x9f\xe2\x82\xac"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Characters that show as nothing or reorder the line are shown byte by byte, at the edges
// of their ranges as inside them; their neighbours, and every other character, as they are.
TEST(ShownArgumentTest, ShowsOnlyWhatTheTerminalShows) {
    const struct {
        const char* name;
        std::string argument;
        std::string shown;
    } rows[] = {
        {"RightToLeftOverride", "a\u202eb", "a\\xE2\\x80\\xAEb"},
        {"LineSeparator", "\u2028", "\\xE2\\x80\\xA8"},
        {"ParagraphSeparator", "\u2029", "\\xE2\\x80\\xA9"},
        {"ZeroWidthSpace", "\u200b", "\\xE2\\x80\\x8B"},
        {"RightToLeftMark", "\u200f", "\\xE2\\x80\\x8F"},
        {"FirstStrongIsolate", "\u2068", "\\xE2\\x81\\xA8"},
        {"WordJoiner", "\u2060", "\\xE2\\x81\\xA0"},
        {"ByteOrderMark", "\ufeff", "\\xEF\\xBB\\xBF"},
        {"SoftHyphen", "\u00ad", "\\xC2\\xAD"},
        {"ArabicLetterMark", "\u061c", "\\xD8\\x9C"},
        {"Tag", "\U000E0041", "\\xF3\\xA0\\x81\\x81"},
        {"LastTag", "\U000E007F", "\\xF3\\xA0\\x81\\xBF"},
        {"NoBreakSpaceKept", "\u00a0", "\u00a0"},
        {"HyphenKept", "\u2010", "\u2010"},
        {"EllipsisBeforeTheSeparatorsKept", "\u2027", "\u2027"},
        {"NarrowNoBreakSpaceAfterTheOverridesKept", "\u202f", "\u202f"},
        {"SuperscriptZeroAfterTheIsolatesKept", "\u2070", "\u2070"},
        {"LettersKept", "gr\u00f6\u00df\u20ac\U0001F600", "gr\u00f6\u00df\u20ac\U0001F600"},
        {"ControlStillEscaped", "\x1b[2J", "\\x1B[2J"},
    };
    for (const auto& row : rows) {
        // EXPECT lets the remaining rows run after a failure, and the row's name tells which
        // character it was, which matters when the text itself is invisible.
        EXPECT_EQ(shownArgument(row.argument), row.shown) << row.name;
    }
}

}  // namespace
