/*
 * Checks how project JSON becomes a Project: what the loader fills in by itself, which error a bad
 * input gives, and what passes with a warning. The fixture keeps a scratch folder with a short
 * sound file in it. All tests but the last hand text to the loader with that folder as the base
 * for file names; the last goes through files on disk. A load gives either a project or an error,
 * so the tests check the outcome before they read from it. Messages are compared as text, so
 * rewording one in the loader means changing the strings here.
 */
#include "Host/Project/ProjectLoader.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include "Host/ScratchFolder.h"

namespace VL::Host
{
namespace
{

TickTime Seconds(double inSeconds)
{
    return TickTime::FromSeconds(inSeconds);
}

// The clips stand out of time order: the first starts at 2 s, the second gives no position, the
// third starts at 4 s. With lengths of 2, 2 and 0.75 s they meet end to end once sorted, which a
// transition needs. "inner", "Echo" and "Room" are used before the text defines them, so names
// must be found further down.
const char* const kProject = R"({
  "version": 1,
  "rate": 48000,
  "layout": "stereo",
  "sources": {
    "tone": {"signal": "sine", "frequency": 440, "duration": 4, "channels": 2},
    "hit": {"file": "hit.wav"}
  },
  "sequences": [
    {"name": "main",
     "tracks": [
       {"name": "Tone",
        "clips": [{"source": "tone", "position": "0:00:02.0", "duration": 2},
                  {"source": "tone", "in": 1, "duration": 2, "gain": 0.5},
                  {"sequence": "inner", "position": 4, "pan": [{"time": 0, "value": -1}, {"time": 1, "value": 1}]}],
        "transitions": [{"after": 0, "duration": 0.5, "curve": "linear"}],
        "effects": [{"type": "lowpass", "frequency": 2000}, {"type": "limiter", "lookahead_ms": 5}],
        "sends": [{"to": "Room", "level": 0.25}],
        "output": "Echo"}],
     "buses": [
       {"name": "Echo", "output": "Room"},
       {"name": "Room", "effects": [{"type": "highpass", "frequency": 80}]}],
     "master": {"gain": 0.8}},
    {"name": "inner",
     "tracks": [{"clips": [{"source": "hit", "position": 0.5}]}]}
  ],
  "main": "main",
  "loop": {"start": 1, "end": 3}
})";

class ProjectLoaderTest : public testing::Test
{
protected:
    // gtest runs this before each test, so hit.wav is in place whenever kProject is loaded. A
    // "file" source must exist at load time, or the whole load fails.
    void SetUp() override
    {
        // 0.25 s of mono at 24 kHz.
        VL::Test::WriteSoundFile(mFolder / "hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24000,
                                 {std::vector<float>(6000, 0.25f)});
    }

    // Relative names such as "hit.wav" are looked up in the scratch folder. "song.json" is just
    // the name that errors and warnings carry; no such file has to exist for a load from text.
    Outcome<Project> Load(const std::string& inText) const
    {
        return ProjectLoader::LoadText(inText, mFolder.GetPath(), "song.json");
    }

    // gtest makes a new fixture object for each test, so each test gets its own ScratchFolder
    // object and writes its extra files through that.
    VL::Test::ScratchFolder mFolder;
};

TEST_F(ProjectLoaderTest, ReadsAndResolvesAWholeProject)
{
    Outcome<Project> project = Load(kProject);
    // The message is streamed on failure alone, so GetError() is not called on a project that
    // loaded.
    ASSERT_TRUE(project) << project.GetError().ToString();
    ASSERT_EQ(project->mSequences.size(), 2u);
    const SequenceSpec& main = project->GetMainSequence();
    EXPECT_EQ(main.mName, "main");

    // Finds "hit" at either index, so the test does not fix the order of mSources.
    const SourceSpec& hit = project->mSources[1].mName == "hit" ? project->mSources[1] : project->mSources[0];
    EXPECT_EQ(hit.mKind, SourceSpec::Kind::kFile);
    EXPECT_EQ(hit.mFile, mFolder / "hit.wav");
    // Rate and length come from the sound file, not from the project's rate of 48000: 6000 frames
    // at 24000 Hz are the 0.25 s that the nested sequence's duration builds on.
    EXPECT_EQ(hit.mSampleRate, 24000.0);
    EXPECT_EQ(hit.mNumFrames, 6000);

    // The nested sequence lasts to the end of its clip (0.5 + 0.25 s); the
    // clips are sorted by position and get their durations.
    EXPECT_EQ(project->mSequences[1].mDuration, Seconds(0.75));
    const TrackSpec& track = main.mTracks[0];
    ASSERT_EQ(track.mClips.size(), 3u);
    // After sorting, the clip written second comes first: without a "position" it lands at 0 and
    // not behind the clip written before it. Its in-point of 1 s and gain of 0.5 show that it is
    // the right one.
    EXPECT_EQ(track.mClips[0].mPosition, kTime_Zero);
    EXPECT_EQ(track.mClips[0].mInPoint, Seconds(1.0));
    EXPECT_EQ(track.mClips[0].mGainAutomation.mConstant, 0.5f);
    EXPECT_EQ(track.mClips[1].mPosition, Seconds(2.0));
    // mSequence is an index into mSequences, where 1 is "inner". The clip gives no duration and so
    // takes inner's 0.75 s, which makes main end at 4 + 0.75 = 4.75 s.
    EXPECT_EQ(track.mClips[2].mSequence, 1u);
    EXPECT_EQ(track.mClips[2].mDuration, Seconds(0.75));
    EXPECT_EQ(track.mClips[2].mPanAutomation.mKeyframes.size(), 2u);
    EXPECT_EQ(main.mDuration, Seconds(4.75));

    // Buses come after the buses they feed into: Echo feeds Room.
    ASSERT_EQ(main.mBuses.size(), 2u);
    EXPECT_EQ(main.mBuses[0].mName, "Echo");
    // mBus is an index into mBuses in its final order, for outputs and sends alike: Echo is 0 and
    // Room is 1. Whatever reorders the buses has to renumber these too.
    EXPECT_EQ(main.mBuses[0].mOutput.mBus, 1u);
    EXPECT_EQ(track.mOutput.mBus, 0u);
    EXPECT_EQ(track.mSends[0].mTo.mBus, 1u);
    EXPECT_EQ(track.mSends[0].mLevel.mConstant, 0.25f);
    EXPECT_EQ(track.mEffects[1].mKind, EffectKind::kLimiter);
    // The project gives milliseconds and the spec holds seconds: 5 ms become 0.005. The comparison
    // has no tolerance.
    EXPECT_EQ(track.mEffects[1].mLookAheadSeconds, 0.005);
    EXPECT_EQ(main.mMaster.mGain.mConstant, 0.8f);
    // The master in the text names no layout, so it takes the project's "stereo".
    EXPECT_EQ(main.mMaster.mLayout, kAudioChannelType_Stereo);
    ASSERT_TRUE(project->mLoop);
    EXPECT_EQ(project->mLoop->mEnd, Seconds(3.0));

    // CheckRange returns an error or nothing, so false means that the range is accepted; its end
    // may equal the sequence's 4.75 s. The three refused ranges run past the end (5.0), are empty,
    // or end before they start.
    EXPECT_FALSE(ProjectLoader::CheckRange(*project, Seconds(1.0), Seconds(4.75)));
    for (const auto& [start, end] : {std::pair{0.0, 5.0}, std::pair{2.0, 2.0}, std::pair{3.0, 1.0}})
    {
        const std::optional<HostError> error =
            ProjectLoader::CheckRange(*project, Seconds(start), Seconds(end));
        ASSERT_TRUE(error);
        // A find() result of 0 means that the text begins with these words; what follows them is
        // left open.
        EXPECT_EQ(error->ToString().find("time range"), 0u);
    }
}

// Each bad input gives one error naming what and where.
TEST_F(ProjectLoaderTest, BadInputNamesWhatAndWhere)
{
    // mWhat and mWhere must each stand at the start of the error's field of that name, so a row
    // may give just the beginning. An empty mWhere means that the error points into the scratch
    // folder, whose path the table does not know.
    struct Case
    {
        const char* mLabel;
        std::string mText;
        const char* mWhat;
        std::string mWhere;
        // How to fix it, anywhere in the line.
        const char* mHint = "";
    };
    // Wraps the JSON of the tracks in a project with a "tone" source and one sequence, so the
    // pointers of rows built with it begin with /sequences/0/tracks/0.
    auto main = [](const std::string& inTracks)
    {
        return R"({"sources": {"tone": {"signal": "sine"}}, "sequences": [{"name": "main", "tracks": [)" +
               inTracks + "]}]}";
    };
    const Case cases[] = {
        {"syntax", "{\n  \"rate\": 48000,\n  \"layout\" \"stereo\"\n}", "JSON syntax error",
         "at line 3, column 19"},
        {"truncated", "{\"sequences\": [", "JSON syntax error", "at line 1, column 16"},
        {"number overflow", R"({"rate": 4E4100, "sequences": []})",
         "JSON number out of range: number overflow parsing '4E4100'", "in song.json"},
        {"type", R"({"rate": "fast", "sequences": []})", "expected an integer", "at /rate in song.json"},
        {"range", R"({"rate": 10, "sequences": []})", "rate 10 is outside", "at /rate"},
        {"automation", R"({"automation": "ramped", "sequences": []})", "unknown automation 'ramped'",
         "at /automation", "stepped"},
        {"unknown field", main(R"({"clips": [{"source": "tone", "gian": 2}]})"), "unknown field 'gian'",
         "at /sequences/0/tracks/0/clips/0/gian", "(did you mean 'gain'?)"},
        {"unknown field, other case", main(R"({"clips": [{"source": "tone", "Position": 2}]})"),
         "unknown field 'Position' (did you mean 'position'?)", "at /sequences/0/tracks/0/clips/0/Position"},
        {"unknown layout", R"({"layout": "7.1", "sequences": []})",
         "unknown layout '7.1' (known: 'mono', 'stereo', '5.1' or '16')", "at /layout"},
        {"unknown effect", main(R"({"effects": [{"type": "reverb"}]})"), "unknown effect 'reverb'",
         "at /sequences/0/tracks/0/effects/0/type"},
        {"unknown source", main(R"({"clips": [{"source": "drums"}]})"), "unknown source 'drums'",
         "at /sequences/0/tracks/0/clips/0/source"},
        {"misspelt source", main(R"({"clips": [{"source": "tnoe"}]})"),
         "unknown source 'tnoe' (did you mean 'tone'?)", "at /sequences/0/tracks/0/clips/0/source"},
        {"unknown bus", main(R"({"output": "Verb"})"), "unknown bus 'Verb'",
         "at /sequences/0/tracks/0/output"},
        {"bad time", main(R"({"clips": [{"source": "tone", "position": "1:75"}]})"), "not a valid time",
         "at /sequences/0/tracks/0/clips/0/position", "\"H:MM:SS.frac\", \"MM:SS.frac\" or \"SS.frac\""},
        {"time of the wrong type", main(R"({"clips": [{"source": "tone", "in": true}]})"),
         "expected a time (in-point); a time is seconds (2.5) or", "at /sequences/0/tracks/0/clips/0/in"},
        {"missing file", R"({"sources": {"kick": {"file": "kick.wav"}}, "sequences": [{"name": "a"}]})",
         "audio file not found", "", ", for source 'kick' at /sources/kick/file in song.json"},
        {"unreadable file", R"({"sources": {"text": {"file": "notes.wav"}}, "sequences": [{"name": "a"}]})",
         "cannot read audio file", ""},
        {"folder as audio file", R"({"sources": {"takes": {"file": "takes"}}, "sequences": [{"name": "a"}]})",
         "audio path is a folder", ""},
        // Opening a pipe would wait for a writer.
        {"pipe as audio file", R"({"sources": {"live": {"file": "live.wav"}}, "sequences": [{"name": "a"}]})",
         "audio file is not a regular file", ""},
        {"cycle",
         R"({"sources": {}, "sequences": [{"name": "a", "tracks": [{"clips": [{"sequence": "b"}]}]},
             {"name": "b", "tracks": [{"clips": [{"sequence": "a"}]}]}]})",
         "nested sequences form a cycle through 'a'", "at /sequences/1/tracks/0/clips/0/sequence"},
        {"self", R"({"sequences": [{"name": "a", "tracks": [{"clips": [{"sequence": "a"}]}]}]})",
         "nested sequences form a cycle through 'a'", "at /sequences/0/tracks/0/clips/0/sequence"},
        {"bus circle",
         R"({"sequences": [{"name": "a", "buses": [{"name": "x", "output": "y"}, {"name": "y", "sends": [{"to": "x"}]}]}]})",
         "buses are routed in a circle", "at /sequences/0/buses/"},
        {"transition gap",
         main(R"({"clips": [{"source": "tone", "duration": 0.5}, {"source": "tone", "position": 0.6}],
                  "transitions": [{"after": 0, "duration": 0.2}]})"),
         "a transition joins clips that meet", "at /sequences/0/tracks/0/transitions/0"},
        {"loop outside",
         R"({"sources": {"tone": {"signal": "sine"}}, "sequences": [{"name": "a", "tracks": [{"clips": [{"source": "tone"}]}]}], "loop": {"start": 0.5, "end": 2}})",
         "loop region 0:00:00.500 to 0:00:02.000 is outside the sequence", "at /loop"},
        {"no sequences", R"({"rate": 48000})", "a project needs \"sequences\"", "at / in song.json"},
        {"cameras of other channels",
         R"({"sources": {"mono": {"signal": "sine"}, "wide": {"signal": "sine", "channels": 2}},
             "sequences": [{"name": "a", "tracks": [{"clips": [{"cameras": ["mono", "wide"]}]}]}]})",
         "every camera of a clip has the channels of the first",
         "at /sequences/0/tracks/0/clips/0/cameras/1"},
        {"no cameras", main(R"({"clips": [{"cameras": []}]})"), "a multicam clip needs at least one camera",
         "at /sequences/0/tracks/0/clips/0/cameras"},
        {"cameras and a source", main(R"({"clips": [{"cameras": ["tone"], "source": "tone"}]})"),
         "a clip plays either a \"source\", a \"sequence\" or \"cameras\"",
         "at /sequences/0/tracks/0/clips/0"},
    };
    // The text file, the folder and the pipe must exist before the loop, or their rows would stop
    // at "audio file not found". No kick.wav is written, which is what the "missing file" row
    // needs.
    mFolder.WriteText("notes.wav", "not audio at all");
    std::filesystem::create_directory(mFolder / "takes");
    // mkfifo returns 0 on success. Without the pipe its row would check a different error, so the
    // test ends here if it cannot be made.
    ASSERT_EQ(mkfifo((mFolder / "live.wav").c_str(), 0600), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        Outcome<Project> project = Load(c.mText);
        // ASSERT leaves the whole test, so rows after one that loads by mistake do not run. The
        // EXPECT checks below let the loop go on to the next row.
        ASSERT_FALSE(project);
        const HostError& error = project.GetError();
        EXPECT_EQ(error.mWhat.find(c.mWhat), 0u) << error.ToString();
        if (c.mWhere.empty())
        {
            // Errors about an audio file put its path first. The source's name and its JSON
            // pointer come later in the line, which is why the "missing file" row checks them
            // through mHint.
            EXPECT_EQ(error.mWhere.find(mFolder.GetPath().string()), 0u) << error.ToString();
        }
        else
        {
            EXPECT_EQ(error.mWhere.find(c.mWhere), 0u) << error.ToString();
        }
        // Rows without a hint have "", which find() locates in any string, so this check passes
        // for them.
        EXPECT_NE(error.ToString().find(c.mHint), std::string::npos) << error.ToString();
    }
}

// A sequence given a duration cuts off what lies past it, and a clip given
// a duration its source cannot fill (at its speed, from its in-point) ends
// in silence: each is one warning at the clip's pointer in the file's order
// (not the sorted one); the project still loads. A clip that just fills its
// source is no warning.
TEST_F(ProjectLoaderTest, ClipsCutOffBySequenceEndAreWarnings)
{
    // The tone lasts 2 s. In "main" clip 0 starts right at the end of 3 s, and clip 2 would run to
    // 1.5 + 2 = 3.5 s. In "free" clip 1 has 2 - 0.5 = 1.5 s of source left, which at speed 0.5
    // fill its 3 s exactly, so it gives no warning. Clip 2 has 1 s left, good for 2 of its 2.5 s,
    // and clip 3 asks for 4 s of a sequence that holds 3.
    const Outcome<Project> project = Load(R"({"sources": {"tone": {"signal": "sine", "duration": 2}},
        "sequences": [{"name": "main", "duration": 3, "tracks": [{"clips": [
            {"source": "tone", "position": 3},
            {"source": "tone", "position": 0, "duration": 1},
            {"source": "tone", "position": 1.5}]}]},
          {"name": "free", "tracks": [{"clips": [{"source": "tone", "position": 9},
            {"source": "tone", "position": 20, "in": 0.5, "duration": 3, "speed": 0.5},
            {"source": "tone", "position": 30, "in": 1, "duration": 2.5, "speed": 0.5},
            {"sequence": "main", "position": 40, "duration": 4}]}]}]})");
    ASSERT_TRUE(project) << project.GetError().ToString();
    // Sorted by position, main's clips would run 1, 2, 0. The pointers keep the written indices 0
    // and 2, and the warnings follow in that order.
    const std::vector<std::string> expected{
        "clip starts at 0:00:03.000, at or after the end of sequence 'main' (0:00:03.000): it is never "
        "heard, at /sequences/0/tracks/0/clips/0 in song.json",
        "clip runs to 0:00:03.500, past the end of sequence 'main' (0:00:03.000): its last 0:00:00.500 are "
        "cut off, at /sequences/0/tracks/0/clips/2 in song.json",
        "clip lasts 0:00:02.500, but source 'tone' holds 0:00:02.000 from its in-point on: the rest is "
        "silent, at /sequences/1/tracks/0/clips/2 in song.json",
        "clip lasts 0:00:04.000, but sequence 'main' holds 0:00:03.000 from its in-point on: the rest is "
        "silent, at /sequences/1/tracks/0/clips/3 in song.json"};
    std::vector<std::string> warnings;
    for (const HostError& warning : project->mWarnings)
    {
        warnings.push_back(warning.ToString());
    }
    // Comparing the whole lists also catches a warning too many, such as one for the clip that
    // just fills its source.
    EXPECT_EQ(warnings, expected);
}

// The engine plays a reversed or pitch-kept clip above speed 10 as silence,
// and below the slowest speed of its converter (the time scaler's 0.1 for a
// pitch-kept clip, the sinc's 0.04 for a reversed one); a plain clip plays
// at any speed the format takes.
TEST_F(ProjectLoaderTest, TimeAlteredClipsOutsideTheirSpeedsAreWarnings)
{
    struct Case
    {
        const char* mClip;
        const char* mWarning; // empty: none
    };
    // Each limit itself is allowed, and the row beyond it warns: 10 and 10.5, 0.04 and 0.03, 0.1
    // and 0.05. The clip at 0.05 is both pitch-kept and reversed: it lies above the 0.04 for
    // reversed clips but below the 0.1 for pitch-kept ones, so the stricter limit counts and the
    // message calls it pitch-kept.
    const Case cases[] = {
        {R"("reverse": true, "speed": 10)", ""},
        {R"("reverse": true, "speed": 10.5)", "a reversed clip at speed 10.5 plays silence: reversed and "
                                              "pitch-kept clips play at speed 10 at most, "
                                              "at /sequences/0/tracks/0/clips/0/speed in song.json"},
        {R"("keep_pitch": true, "speed": 12)", "a pitch-kept clip at speed 12 plays silence: reversed and "
                                               "pitch-kept clips play at speed 10 at most, "
                                               "at /sequences/0/tracks/0/clips/0/speed in song.json"},
        {R"("speed": 50)", ""},
        {R"("reverse": true, "speed": 0.04)", ""},
        {R"("reverse": true, "speed": 0.03)",
         "a reversed clip at speed 0.03 plays silence: reversed clips play "
         "at speed 0.04 at least, "
         "at /sequences/0/tracks/0/clips/0/speed in song.json"},
        {R"("keep_pitch": true, "speed": 0.1)", ""},
        {R"("keep_pitch": true, "reverse": true, "speed": 0.05)",
         "a pitch-kept clip at speed 0.05 plays silence: pitch-kept clips play at speed 0.1 at least, "
         "at /sequences/0/tracks/0/clips/0/speed in song.json"},
        {R"("speed": 0.01)", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mClip);
        // The clip gives no duration, so the warning about a clip that outlasts its source stays
        // out of the way; the rows that expect no warning rely on that.
        const Outcome<Project> project =
            Load(R"({"sources": {"tone": {"signal": "sine", "duration": 100}}, "sequences": [{"name": "main",
                 "tracks": [{"clips": [{"source": "tone", )" +
                 std::string(c.mClip) + "}]}]}]}");
        ASSERT_TRUE(project) << project.GetError().ToString();
        std::vector<std::string> warnings;
        for (const HostError& warning : project->mWarnings)
        {
            warnings.push_back(warning.ToString());
        }
        // Looks at the first character: an empty C string begins with its terminator, so it stands
        // for an empty list and not for a list of one empty string.
        EXPECT_EQ(warnings, *c.mWarning ? std::vector<std::string>{c.mWarning} : std::vector<std::string>{});
    }
}

// An LV2 control's bounds are floats; a value written as the bound itself
// (0.1 for a minimum whose float lies just above 0.1) is the bound, and only
// a value whose float lies outside is refused.
TEST_F(ProjectLoaderTest, Lv2ControlValuesAtTheirFloatBoundsAreAccepted)
{
    // The bounds 0.1 and 10 stand nowhere in this text, yet the error checked below quotes them:
    // the loader has to find them for the plugin named here.
    const auto project = [](const std::string& inControls)
    {
        return R"({"sources": {"s": {"signal": "sine", "duration": 1}},
                   "sequences": [{"name": "main", "tracks": [{"name": "T", "clips": [{"source": "s"}],
                     "effects": [{"lv2": "http://plugin.org.uk/swh-plugins/fadDelay", "controls": )" +
               inControls + "}]}]}]}";
    };
    struct Case
    {
        const char* mControls;
        float mFirst;
    };
    // 0.1f is about 0.1000000015, more than the double 0.1, so a parsed double compared with the
    // float minimum would be refused. The third case has keyframes; mConstant is then expected to
    // hold the first one's value, 0.1.
    for (const Case c : {Case{R"({"delay": 0.1})", 0.1f}, Case{R"({"delay": 10})", 10.0f},
                         Case{R"({"delay": [{"time": 0, "value": 0.1}, {"time": 1, "value": 10}]})", 0.1f}})
    {
        SCOPED_TRACE(c.mControls);
        const Outcome<Project> loaded = Load(project(c.mControls));
        ASSERT_TRUE(loaded) << loaded.GetError().ToString();
        const EffectSpec& effect = loaded->mSequences[0].mTracks[0].mEffects[0];
        ASSERT_EQ(effect.mLv2Controls.size(), 1u);
        EXPECT_EQ(effect.mLv2Controls[0].mValue.mConstant, c.mFirst);
    }
    // Both values stay off the bounds after rounding to float: floats near 10 are about 0.000001
    // apart, so 10.0001 does not fall onto 10.
    for (const char* const controls : {R"({"delay": 0.0999})", R"({"delay": 10.0001})"})
    {
        SCOPED_TRACE(controls);
        const Outcome<Project> loaded = Load(project(controls));
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.GetError().mWhat.find("is outside [0.1, 10]"), std::string::npos)
            << loaded.GetError().ToString();
    }
    // A symbol is its whole key: one with a NUL in it is not "delay".
    const Outcome<Project> nul = Load(project(R"({"delay\u0000x": 1})"));
    ASSERT_FALSE(nul);
    EXPECT_NE(nul.GetError().mWhat.find("has no control input 'delay"), std::string::npos)
        << nul.GetError().ToString();
}

// LoadFile is given no folder, so kProject loads here because "hit.wav" is looked up in the folder
// of the project file.
TEST_F(ProjectLoaderTest, LoadFileResolvesNamesBesideTheFile)
{
    mFolder.WriteText("song.json", kProject);
    Outcome<Project> project = ProjectLoader::LoadFile(mFolder / "song.json");
    ASSERT_TRUE(project) << project.GetError().ToString();
    EXPECT_EQ(project->mFile, mFolder / "song.json");

    Outcome<Project> missing = ProjectLoader::LoadFile(mFolder / "nope.json");
    ASSERT_FALSE(missing);
    // Compares the whole line, so it also fixes the ", " between message and place, and the full
    // path as the place.
    EXPECT_EQ(missing.GetError().ToString(), "project file not found, " + (mFolder / "nope.json").string());
}

} // namespace
} // namespace VL::Host
