// makemodule on song files it must refuse: each is one line naming the file and the line at
// fault, exit status 1, and no module or half-written module left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "tests/support/scratch_home.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;

const std::string head =
    "channels a b\n"
    "instrument hat hat\n"
    "    volume 20\n";
const std::string track = "track t hat\n    C-4 . . .\n";
// Plays track t on channel a, so a song that is to pass has to define t first. The two
// channel-count cases put it after a bad channels line with no track, and still expect one problem
// only.
const std::string tail =
    "pattern p rows 16\n"
    "    a t\n"
    "order p\n";

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

std::string withInstrument(const std::string& settings) {
    return "channels a b\ninstrument i tone\n" + settings + "track t i\n    C-4 . . .\n" + tail;
}

// 257 patterns: the last one is refused, at its own line.
std::string tooManyPatterns() {
    std::string song = head + track;
    for (int i = 0; i < 257; ++i) {
        song += "pattern p" + std::to_string(i) + " rows 16\n    a t\n";
    }
    return song + "order p0\n";
}

struct ToolRun {
    int status;
    std::string printed;
};

// makemodule with these arguments in folder; what it prints on either stream.
ToolRun makemoduleWith(const ScratchHome& folder, const std::vector<std::string>& arguments) {
    const pid_t pid = folder.start(MAKEMODULE_PATH, "", {}, folder.path(), arguments);
    // The output is read only once the tool has ended, or it could be cut short; the limit is
    // there for a tool that hangs.
    const int status = waitForExit(pid, 60.0);
    return {status, folder.printed()};
}

// makemodule SONG OUTPUT
ToolRun makemodule(const ScratchHome& folder, const std::string& song, const std::string& output) {
    return makemoduleWith(folder, {song, output});
}

struct BadSong {
    // Becomes the test's name through the lambda at the end of the list, so GoogleTest needs it
    // unique and made of letters, digits or underscores.
    const char* name;
    std::string song;
    std::string said;  // after "makemodule: SONG: "
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside BadSong; without it
// a failure would show the struct as raw bytes.
void PrintTo(const BadSong& bad, std::ostream* out) {
    *out << bad.name;
}

class BadSongs : public testing::TestWithParam<BadSong> {};

TEST_P(BadSongs, AreRefusedInOneLineWithNoModuleLeft) {
    ScratchHome folder;
    const std::string song = folder.path() + "/song.txt";
    const std::string output = folder.path() + "/module.xm";
    // The temporary stream closes at the end of this statement, so the whole song is on disk
    // before the tool starts; binary mode passes control bytes and line ends as they stand.
    std::ofstream(song, std::ios::binary) << GetParam().song;
    const ToolRun run = makemodule(folder, song, output);
    EXPECT_EQ(run.status, 1);
    // The whole output is compared, so a second message for the same song fails the test just as a
    // wrong line number does: a song added to the list must draw exactly one.
    EXPECT_EQ(run.printed, "makemodule: " + song + ": " + GetParam().said + "\n");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(output + ".part"));
}

// Some limits are tried just past their edge: 34 channels is even but above 32, the title has 21
// characters. By the messages' own figures C-0 takes 2578 frames a cycle: 1000 cycles make
// 2578000, over 1048576, while 400 make 1031200, which fit but cost 672 x 1031200 = 692966400
// steps. With 80 cycles one instrument costs 138593280, under 200000000, and two cost 277186560,
// so the second is refused. The nested repeats multiply to 9999 to the eighth power, past what 64
// bits hold.
INSTANTIATE_TEST_SUITE_P(
    Makemodule, BadSongs,
    testing::Values(
        BadSong{"BadCell", head + "track t hat\n    C-4 . Q-9 .\n" + tail, "line 5: bad cell Q-9"},
        BadSong{"UnknownInstrument", head + "track t drum\n    C-4 . . .\n" + tail,
                "line 4: unknown instrument drum"},
        BadSong{"TrackNotDividingThePattern", head + "track t hat\n    C-4 . .\n" + tail,
                "line 7: track t has 3 rows, which do not divide 16"},
        BadSong{"CellVolumeAbove64", head + "track t hat\n    C-4v65 . . .\n" + tail,
                "line 5: bad volume in C-4v65"},
        BadSong{"GroupNotClosed", head + "track t hat\n    ( C-4 .\n" + tail,
                "line 5: group not closed"},
        BadSong{"OddChannels", "channels a b c\n" + tail,
                "line 1: an even number of channels, 2 to 32"},
        BadSong{"ThirtyFourChannels", "channels" + repeated(" c", 34) + "\n" + tail,
                "line 1: an even number of channels, 2 to 32"},
        BadSong{"MisspeltSetting",
                "channels a b\ninstrument hat hat\n    volum 20\n" + track + tail,
                "line 3: hat: unknown setting volum"},
        BadSong{"EnvelopeTicksFalling",
                "channels a b\ninstrument hat hat\n    envelope 0:64 0:20\n" + track + tail,
                "line 3: hat: envelope points are tick:level, ticks rising, levels 0 to 64"},
        BadSong{"UnknownPatternInTheOrder", head + track + tail + "order q\n",
                "line 9: unknown pattern q"},
        BadSong{"SpeedAbove31", "speed 32\n" + head + track + tail, "line 1: speed 1 to 31"},
        BadSong{"BpmBelow32", "bpm 31\n" + head + track + tail, "line 1: bpm 32 to 255"},
        BadSong{"ChannelsAfterThePatterns", head + track + tail + "channels a b c d\n",
                "line 9: channels must come before the patterns"},
        BadSong{"MoreThan256Patterns", tooManyPatterns(), "line 518: at most 256 patterns"},
        BadSong{"TitleLongerThan20", "title a title of twenty-one\n" + head + track + tail,
                "line 1: a title of at most 20 characters"},
        BadSong{"HugeRepeat", head + "track t hat\n    C-4*2000000000\n" + tail,
                "line 5: a track longer than 256 rows"},
        BadSong{"NestedHugeRepeats",
                head + "track t hat\n    " + repeated("( ", 8) + "C-4 " + repeated(")*9999 ", 8) +
                    "\n" + tail,
                "line 5: a track longer than 256 rows"},
        BadSong{"FortyThousandNestedBrackets",
                head + "track t hat\n    " + repeated("( ", 40000) + "C-4" + repeated(" )", 40000) +
                    "\n" + tail,
                "line 5: groups nested more than 16 deep"},
        BadSong{"NegativeVoices", withInstrument("    voices -100\n"),
                "line 3: i: voices must be a whole number from -50 to 50"},
        BadSong{"InstrumentVolumeAbove64", withInstrument("    volume 65\n"),
                "line 3: i: volume must be a whole number from 0 to 64"},
        BadSong{"PanNotANumber", withInstrument("    pan left\n"),
                "line 3: i: pan must be a whole number from 0 to 255"},
        BadSong{"VibratoTooDeep", withInstrument("    vibrato 0 0 16 0\n"),
                "line 3: i: vibrato is type 0-3, sweep 0-255, depth 0-15 and rate 0-63"},
        BadSong{"CutoffAboveHearing", withInstrument("    cutoff 1e300\n"),
                "line 3: i: cutoff must be a number from 1 to 20000"},
        BadSong{"UnknownWave", withInstrument("    wave noise\n"),
                "line 3: i: wave is saw, square, triangle or sine"},
        BadSong{"SampleTooLong", withInstrument("    base C-0\n    cycles 1000\n"),
                "line 4: i: a sample of 2578000 frames, more than 1048576"},
        BadSong{"TooMuchSynthesis", withInstrument("    base C-0\n    cycles 400\n"),
                "line 2: i: 672 partials over 1031200 frames, more than the song's 200000000 "
                "steps of synthesis allow"},
        // Each alone would do; the song's budget is spent by the first.
        BadSong{"TooMuchSynthesisOverTheSong",
                withInstrument("    base C-0\n    cycles 80\ninstrument j tone\n    base C-0\n"
                               "    cycles 80\n"),
                "line 5: j: 672 partials over 206240 frames, more than the song's 200000000 "
                "steps of synthesis allow"},
        // The song's own words are quoted with their control bytes escaped.
        BadSong{"UnknownStatementWithControls", "\x1b]0;owned\x07 x\n" + head + track + tail,
                "line 1: unknown statement \\x1B]0;owned\\x07"},
        BadSong{"UnknownSettingWithControls",
                "channels a b\ninstrument hat hat\n    vol\x1b[2J 20\n" + track + tail,
                "line 3: hat: unknown setting vol\\x1B[2J"},
        BadSong{"Empty", "", "a song needs channels and an order"},
        BadSong{"NoOrder", head + track, "line 5: a song needs an order"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A song of nothing but mistakes names the first thirty and counts the rest.
TEST(Makemodule, NamesAtMostThirtyProblemsThenCountsTheRest) {
    ScratchHome folder;
    const std::string song = folder.path() + "/song.txt";
    std::ofstream(song) << head << track << tail << repeated("nonsense\n", 100);
    const ToolRun run = makemodule(folder, song, folder.path() + "/module.xm");
    EXPECT_EQ(run.status, 1);
    std::size_t lines = 0;
    for (char c : run.printed) {
        lines += c == '\n';
    }
    EXPECT_EQ(lines, 31u);
    EXPECT_NE(run.printed.find("line 9: unknown statement nonsense\n"), std::string::npos);
    EXPECT_NE(run.printed.rfind("makemodule: " + song + ": 70 more problems\n"), std::string::npos);
}

// Inputs that are no song file, and outputs that cannot be written: one line, no leftovers.
TEST(Makemodule, RefusesWhatItCannotReadOrWriteInOneLine) {
    ScratchHome folder;
    const std::string song = folder.path() + "/song.txt";
    // A good song, so that the last two cases can fail only for their output, and the link only
    // for being a link.
    std::ofstream(song) << head << track << tail;
    const std::string blocked = folder.path() + "/taken";
    fs::create_directory(blocked);
    const std::string linked = folder.path() + "/linked.txt";
    fs::create_symlink(song, linked);
    const struct {
        // Here said is the whole line after the tool's name and starts with the path at fault: the
        // song in the first three cases, the output in the last two. A missing folder is reported
        // under the .part name, a folder in the output's place under its own.
        std::string song, output, said;
    } cases[] = {
        {folder.path(), "out.xm", folder.path() + ": is a folder, not a file"},
        {folder.path() + "/none.txt", "out.xm", folder.path() + "/none.txt: not a readable file"},
        {linked, "out.xm",
         linked + ": is a link; a party folder takes only regular files (copy the file in)"},
        {song, blocked, blocked + ": cannot be written (Is a directory)"},
        {song, folder.path() + "/no/such/folder.xm",
         folder.path() + "/no/such/folder.xm.part: cannot be written (No such file or directory)"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.said);
        const ToolRun run = makemodule(folder, bad.song, bad.output);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.printed, "makemodule: " + bad.said + "\n");
        EXPECT_FALSE(fs::exists(bad.output + ".part"));
    }
    EXPECT_TRUE(fs::is_empty(blocked));
    // The first three cases give the output as a bare name, so a module made in spite of the
    // refusal is looked for in the scratch folder that was handed to start.
    EXPECT_FALSE(fs::exists(folder.path() + "/out.xm"));
}

// A party's own module is copied byte for byte, and only from a regular file no larger than
// the intro plays; anything else is one line and no module.
TEST(Makemodule, CopiesAPartysModuleOnlyFromARegularFileTheIntroPlays) {
    ScratchHome folder;
    const std::string module = folder.path() + "/own.xm";
    // The length 24 counts 21 characters of text and the three bytes after them; without it the
    // string would end at the zero byte. The copy is judged by its bytes alone, so they need not
    // be a playable module.
    const std::string bytes = std::string("Extended Module: ours\x1a\0\xff", 24) + "rest";
    std::ofstream(module, std::ios::binary) << bytes;
    const std::string linked = folder.path() + "/linked.xm";
    fs::create_symlink(module, linked);
    const std::string systemFile = folder.path() + "/passwd.xm";
    fs::create_symlink("/etc/passwd", systemFile);
    const std::string huge = folder.path() + "/huge.xm";
    std::ofstream(huge, std::ios::binary) << bytes;
    // One byte over the limit, the added bytes reading as zeros. The limit comes from sound.h, so
    // the expected message follows it when it changes.
    fs::resize_file(huge, soundModuleByteLimit + 1);
    const std::string pipe = folder.path() + "/pipe.xm";
    // Opening a pipe to read waits for a writer, and none comes here: the tool has to find out
    // what the file is without waiting on it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string aLink =
        ": is a link; a party folder takes only regular files (copy the file in)";
    const struct {
        std::string module, said;  // said empty: copied
    } cases[] = {
        {module, ""},
        {linked, linked + aLink},
        {systemFile, systemFile + aLink},
        {huge, huge + ": " + std::to_string(soundModuleByteLimit + 1) +
                   " bytes; such a file holds at most " + std::to_string(soundModuleByteLimit)},
        {pipe, pipe + ": is not a regular file (a device, a pipe or a socket)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        const std::string output = folder.path() + "/module.xm";
        // The first case leaves its copy here and the later ones expect no file; removing a file
        // that is not there is no error.
        fs::remove(output);
        const ToolRun run = makemoduleWith(folder, {"--copy", c.module, output});
        if (c.said.empty()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.printed, "");
            EXPECT_EQ(readFile(output), bytes);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.printed, "makemodule: " + c.said + "\n");
            EXPECT_FALSE(fs::exists(output));
        }
        EXPECT_FALSE(fs::exists(output + ".part"));
    }
}

// What an earlier run left under the temporary name, here a pipe that would wait for a reader,
// neither holds the tool up nor survives it.
TEST(Makemodule, WritesPastALeftoverPartFile) {
    ScratchHome folder;
    const std::string song = folder.path() + "/song.txt";
    const std::string output = folder.path() + "/module.xm";
    std::ofstream(song) << head << track << tail;
    ASSERT_EQ(mkfifo((output + ".part").c_str(), 0600), 0);
    const ToolRun run = makemodule(folder, song, output);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.printed, "");
    // A regular file, not merely an existing one: had the leftover pipe been renamed into place, a
    // plain check for existence would pass.
    EXPECT_TRUE(fs::is_regular_file(output));
    EXPECT_FALSE(fs::exists(output + ".part"));
}

}  // namespace
