/*
 * Turns the JSON text of a project into a checked Project, or into a HostError that says what is
 * wrong and where. LoadFile vets the path and reads the bytes, LoadText parses them, and one
 * Loader walks the parsed document. Problems met on the walk travel as a thrown LoadFailure, which
 * LoadText catches and hands back as an ordinary error. The walk fills one shared Project while a
 * ProjectValidator built on it collects what can be judged only later. Order matters throughout:
 * rate and layout come before the sources, sources before clips, bus names before routes, and a
 * track's layout before its effects and channel maps.
 */
#include "Host/Project/ProjectLoader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "Host/Project/EffectReader.h"
#include "Host/Project/JsonNode.h"
#include "Host/Project/ProjectValidator.h"
#include "Host/Project/TimeCode.h"
#include "Host/Source/SoundFile.h"
#include "Host/Support/ChannelLayout.h"
#include "Host/Support/NearestName.h"

namespace VL::Host
{

namespace
{

using Json = nlohmann::json;

AudioChannelType ReadLayout(const JsonNode& inNode)
{
    return inNode.Choice(kLayoutNames, "layout");
}

// The index of the one named inName among inList (the sources or the
// sequences), else a failure at inAt that names the nearest; inWhat names
// what inList holds.
template <class Spec>
std::size_t FindNamed(const JsonNode& inAt, const std::vector<Spec>& inList, const std::string& inName,
                      const char* inWhat)
{
    // The first match wins. Sequence names are kept unique by ReadSequences, and source names are
    // the keys of a JSON object, so there is no second match to miss.
    for (std::size_t i = 0; i < inList.size(); ++i)
    {
        if (inList[i].mName == inName)
        {
            return i;
        }
    }
    // The list of names is built only on failure, for the suggestion. Fail does not return, so the
    // function can end without an index.
    std::vector<std::string> names;
    for (const Spec& spec : inList)
    {
        names.push_back(spec.mName);
    }
    inAt.Fail(std::string("unknown ") + inWhat + " '" + inName + "'" + DidYouMean(inName, names));
}

// The walk over the document, in its order: the root's settings, the sources
// (a file is opened to learn its format), then every sequence's name, then
// each sequence's buses, tracks with their clips and transitions, and master.
// Names are resolved as they are read (a clip may name a sequence that comes
// later); an effect entry is EffectReader's. The checks that join values
// read in different places are ProjectValidator's: a sequence's surround
// placements and bus order once it is read, then the durations, the
// transitions and the loop region.
class Loader
{
public:
    // inBaseFolder is where relative sound file names start; inName stands for the document in
    // error messages.
    Loader(const std::filesystem::path& inBaseFolder, const std::string& inName)
        : mBaseFolder(inBaseFolder), mName(inName)
    {
    }

    // Good for one call per Loader, because the finished project is moved out at the end.
    Project Load(const Json& inDocument)
    {
        const JsonNode root(inDocument, "", mName);
        root.ExpectObject(
            {"version", "rate", "layout", "resample", "automation", "sources", "sequences", "main", "loop"},
            "a project");
        if (root.Has("version"))
        {
            root["version"].Integer(1, 1, "format version");
        }
        // Must come before the sources: a signal's frequency limit and its length in frames are
        // worked out from this rate, and the effects are read with it too. Read later, signals
        // would be measured at the default of 48000.
        if (root.Has("rate"))
        {
            mProject.mSampleRate = static_cast<double>(root["rate"].Integer(8000, 384000, "rate"));
        }
        // Needed before the sequences, since each master takes this layout and a nested sequence
        // is counted with its channels.
        if (root.Has("layout"))
        {
            mProject.mLayout = ReadLayout(root["layout"]);
        }
        if (root.Has("resample"))
        {
            mProject.mConverter = root["resample"].Choice<RateConverter::Converter>(
                {{"soxr", RateConverter::Converter::kSoxr}, {"engine", RateConverter::Converter::kEngine}},
                "rate converter");
        }
        if (root.Has("automation"))
        {
            mProject.mAutomation = root["automation"].Choice<AutomationSmoothing>(
                {{"smooth", AutomationSmoothing::kLinear}, {"stepped", AutomationSmoothing::kStepped}},
                "automation");
        }
        // Without sources the list stays empty, and a clip can then only nest a sequence; one that
        // names a source fails in FindNamed.
        if (root.Has("sources"))
        {
            ReadSources(root["sources"]);
        }
        if (!root.Has("sequences"))
        {
            root.Fail("a project needs \"sequences\"");
        }
        ReadSequences(root["sequences"]);
        // Waits until every sequence is read, because a clip may nest a sequence that stands later
        // in the list, and a clip given no duration still holds zero up to here.
        mValidator.ResolveDurations();
        mValidator.CheckTransitions();
        // Without "main" the index stays 0, the first sequence. That one exists because
        // ReadSequences refuses an empty list, so GetMainSequence can index without a check.
        if (root.Has("main"))
        {
            const JsonNode main = root["main"];
            mProject.mMain = FindNamed(main, mProject.mSequences, main.String("main sequence"), "sequence");
        }
        if (root.Has("loop"))
        {
            const JsonNode loop = root["loop"];
            loop.ExpectObject({"start", "end"}, "a loop region");
            if (!loop.Has("start") || !loop.Has("end"))
            {
                loop.Fail("a loop region needs a start and an end");
            }
            // Comes after the durations and the main sequence are settled, so that the check works
            // on final values. The region is stored in the project only once it has passed.
            const LoopSpec spec{loop["start"].Time("loop start"), loop["end"].Time("loop end")};
            mValidator.CheckLoop(spec, loop.GetPointer());
            mProject.mLoop = spec;
        }
        // The move has to be spelled out: mProject is a member, not a local, so a plain return
        // would copy every source and sequence.
        return std::move(mProject);
    }

private:
    void ReadSources(const JsonNode& inSources)
    {
        // Sources are keyed by name, unlike sequences, buses and tracks, which are arrays.
        if (!inSources.GetValue().is_object())
        {
            inSources.Fail("expected an object (sources by name)");
        }
        // This JSON type keeps its keys sorted, so mSources follows the names and not the text:
        // "vox" written before "drums" still gets index 1. Clips look sources up by name, so the
        // order does not matter to them. The node is fetched again by key so that it knows its
        // place in the document for error messages.
        for (const auto& item : inSources.GetValue().items())
        {
            mProject.mSources.push_back(ReadSource(inSources[item.key()], item.key()));
        }
    }

    SourceSpec ReadSource(const JsonNode& inNode, const std::string& inName)
    {
        inNode.ExpectObject(
            {"file", "signal", "frequency", "end_frequency", "amplitude", "duration", "channels", "seed"},
            "a source");
        SourceSpec source;
        source.mName = inName;
        // Equal answers mean both keys are there or neither is; both cases are refused, which
        // leaves exactly one for the branches below.
        if (inNode.Has("file") == inNode.Has("signal"))
        {
            inNode.Fail("a source is either a \"file\" or a \"signal\"");
        }
        if (inNode.Has("file"))
        {
            ReadFileSource(inNode, source);
        }
        else
        {
            ReadSignalSource(inNode, source);
        }
        return source;
    }

    // A file, opened to learn its rate, channels and length.
    void ReadFileSource(const JsonNode& inNode, SourceSpec& ioSource)
    {
        // The key list in ReadSource covers both kinds of source, so the keys that only a signal
        // has are turned away here, each at its own place in the document.
        for (const char* key : {"frequency", "end_frequency", "amplitude", "duration", "channels", "seed"})
        {
            if (inNode.Has(key))
            {
                inNode[key].Fail(std::string("'") + key + "' belongs to a signal, not a file");
            }
        }
        // A relative name starts at the base folder and not at the working directory: with a base
        // of /work/mix, "takes/v.wav" becomes /work/mix/takes/v.wav. An absolute name is taken as
        // it is.
        std::filesystem::path file(inNode["file"].String("file name"));
        ioSource.mKind = SourceSpec::Kind::kFile;
        ioSource.mFile = file.is_absolute() ? file : std::filesystem::absolute(mBaseFolder / file);
        // A file's errors name it, then the source and the value that chose it.
        const std::string whose = ", for source '" + ioSource.mName + "' " + inNode["file"].Where();
        Outcome<SoundFile> sound = SoundFile::Open(ioSource.mFile);
        if (!sound)
        {
            // The error is copied so that its place can be extended; what SoundFile reported about
            // the file stays in front.
            HostError error = sound.GetError();
            error.mWhere += whose;
            throw LoadFailure{error};
        }
        // These are the file's own figures, not the session's. The frames are counted at this
        // rate, so SourceSpec::GetDuration must divide by it and not by the project's. The opened
        // file itself is let go when this function ends.
        ioSource.mSampleRate = sound->GetSampleRate();
        ioSource.mNumChannels = sound->GetNumChannels();
        ioSource.mNumFrames = sound->GetNumFrames();
        // Checked here because the rest of the loader takes each source's channel count as one
        // that a layout has; a file with three channels stops at this point.
        if (!IsLayoutChannelCount(ioSource.mNumChannels))
        {
            throw LoadFailure{HostError{std::to_string(ioSource.mNumChannels) +
                                            " channels fit no layout (1, 2, 4, 6, 8 or 16 are read)",
                                        ioSource.mFile.string() + whose}};
        }
    }

    // A signal made at the project's rate.
    void ReadSignalSource(const JsonNode& inNode, SourceSpec& ioSource)
    {
        SignalSettings& signal = ioSource.mSignal;
        ioSource.mKind = SourceSpec::Kind::kSignal;
        signal.mShape = inNode["signal"].Choice<SignalShape>({{"sine", SignalShape::kSine},
                                                              {"sweep", SignalShape::kSweep},
                                                              {"noise", SignalShape::kNoise},
                                                              {"silence", SignalShape::kSilence}},
                                                             "signal");
        // Half the project's rate is the highest frequency that it can carry: 24000 Hz at 48000,
        // but only 4000 Hz at the lowest rate allowed, 8000. Both frequencies below share this
        // limit.
        const double nyquist = mProject.mSampleRate / 2.0;
        if (inNode.Has("frequency"))
        {
            signal.mFrequency = inNode["frequency"].Number(1.0, nyquist, "frequency in Hz");
        }
        // Set after the start frequency is read, so a sweep without an end stays where it starts:
        // 440 Hz given alone gives 440 to 440. Set earlier, it would copy the default instead.
        signal.mEndFrequency = signal.mFrequency;
        if (inNode.Has("end_frequency"))
        {
            signal.mEndFrequency = inNode["end_frequency"].Number(1.0, nyquist, "end frequency in Hz");
        }
        if (inNode.Has("amplitude"))
        {
            signal.mAmplitude = inNode["amplitude"].Number(0.0, 1.0, "amplitude");
        }
        if (inNode.Has("duration"))
        {
            signal.mDuration = inNode["duration"].Time("duration").ToSeconds();
        }
        if (inNode.Has("channels"))
        {
            // The range alone would let through counts such as 3 or 5, so the layout check has to
            // follow it.
            signal.mNumChannels = static_cast<unsigned int>(inNode["channels"].Integer(1, 16, "channels"));
            if (!IsLayoutChannelCount(signal.mNumChannels))
            {
                inNode["channels"].Fail("channels must be 1, 2, 4, 6, 8 or 16");
            }
        }
        if (inNode.Has("seed"))
        {
            // The lower bound of 0 lets the cast to unsigned keep the value; the upper half of the
            // unsigned range cannot be given.
            signal.mSeed = static_cast<uint64_t>(inNode["seed"].Integer(0, INT64_MAX, "seed"));
        }
        ioSource.mSampleRate = mProject.mSampleRate;
        ioSource.mNumChannels = signal.mNumChannels;
        // A Signal is made only to ask for its length, so that the project holds the count the
        // signal itself reports. It must come last, when shape, duration and channels are final.
        ioSource.mNumFrames = Signal(signal, mProject.GetSampleRate()).GetNumFrames();
    }

    void ReadSequences(const JsonNode& inSequences)
    {
        // Two passes: the first adds every sequence with just its name, the second fills them in.
        // After the first, mSequences no longer grows, which keeps the references that
        // ReadSequence and ReadTracks hold into it valid.
        const std::size_t count = inSequences.ExpectArray("sequences");
        if (count == 0)
        {
            inSequences.Fail("a project needs at least one sequence");
        }
        // Names first, so that clips may name sequences that come later.
        for (std::size_t s = 0; s < count; ++s)
        {
            const JsonNode sequence = inSequences[s];
            sequence.ExpectObject({"name", "duration", "tracks", "buses", "master"}, "a sequence");
            if (!sequence.Has("name"))
            {
                sequence.Fail("a sequence needs a name");
            }
            SequenceSpec spec;
            spec.mName = sequence["name"].String("sequence name");
            // A second sequence of the same name could not be reached, because FindNamed stops at
            // the first.
            for (const SequenceSpec& other : mProject.mSequences)
            {
                if (other.mName == spec.mName)
                {
                    sequence["name"].Fail("a second sequence named '" + spec.mName + "'");
                }
            }
            mProject.mSequences.push_back(std::move(spec));
            // Called once per sequence, in step with mSequences, so that the indexes handed to the
            // validator later mean the same sequence on both sides.
            mValidator.AddSequence(sequence.GetPointer());
        }
        for (std::size_t s = 0; s < count; ++s)
        {
            ReadSequence(inSequences[s], s);
        }
    }

    void ReadSequence(const JsonNode& inNode, std::size_t inIndex)
    {
        SequenceSpec& sequence = mProject.mSequences[inIndex];
        if (inNode.Has("duration"))
        {
            mValidator.SetDuration(inIndex, inNode["duration"].Time("sequence duration"));
        }
        // Cleared even when the sequence has no buses; otherwise names from the sequence before
        // would linger and a route could find them.
        mBusIndex.clear();
        // Buses go before tracks, because a track's output and sends are turned into bus indexes
        // as they are read.
        if (inNode.Has("buses"))
        {
            ReadBuses(inNode["buses"], sequence);
        }
        if (inNode.Has("tracks"))
        {
            ReadTracks(inNode["tracks"], inIndex);
        }
        // Filled in even if the document has no "master", so each sequence ends with a usable one.
        sequence.mMaster.mName = "master";
        sequence.mMaster.mLayout = mProject.mLayout;
        if (inNode.Has("master"))
        {
            const JsonNode master = inNode["master"];
            // The master's keys include no layout, pan, sends or output: it follows the project's
            // layout and is the end of the routing.
            master.ExpectObject({"effects", "gain", "mute"}, "the master");
            ReadTrackBody(master, sequence, sequence.mMaster, false);
        }
        // Both steps need every route of the sequence, so they stand last. Destinations are stored
        // as indexes into mBuses in document order, and mBusIndex holds the same numbers, so
        // nothing may look up a bus by name once the order has been worked out.
        mValidator.CheckSurround(inIndex);
        mValidator.OrderBuses(inIndex);
    }

    // Bus names first: tracks and other buses route to them.
    void ReadBuses(const JsonNode& inBuses, SequenceSpec& ioSequence)
    {
        // The nodes are kept from the first pass so that the second can read each bus's contents
        // without checking its keys and name again.
        std::vector<JsonNode> busNodes;
        const std::size_t count = inBuses.ExpectArray("buses");
        for (std::size_t b = 0; b < count; ++b)
        {
            const JsonNode bus = inBuses[b];
            bus.ExpectObject(
                {"name", "layout", "effects", "gain", "pan", "surround", "mute", "sends", "output"}, "a bus");
            if (!bus.Has("name"))
            {
                bus.Fail("a bus needs a name");
            }
            TrackSpec spec;
            spec.mName = bus["name"].String("bus name");
            // The index stored is the size before the push below, which is the place this bus is
            // about to take. An emplace that inserts nothing means the name is already there.
            // "master" is reserved because ReadDestination takes it as the master before it looks
            // at the buses.
            if (spec.mName == "master" || !mBusIndex.emplace(spec.mName, ioSequence.mBuses.size()).second)
            {
                bus["name"].Fail("a bus name must be unique and not 'master'");
            }
            ioSequence.mBuses.push_back(std::move(spec));
            busNodes.push_back(bus);
        }
        // By now every bus name is known, so a bus may route to one listed after it. mBuses has
        // stopped growing, so the reference passed on stays valid.
        for (std::size_t b = 0; b < busNodes.size(); ++b)
        {
            ReadTrackBody(busNodes[b], ioSequence, ioSequence.mBuses[b], false);
        }
    }

    void ReadTracks(const JsonNode& inTracks, std::size_t inSequence)
    {
        SequenceSpec& sequence = mProject.mSequences[inSequence];
        const std::size_t count = inTracks.ExpectArray("tracks");
        for (std::size_t t = 0; t < count; ++t)
        {
            const JsonNode track = inTracks[t];
            track.ExpectObject({"name", "layout", "clips", "transitions", "effects", "gain", "pan",
                                "surround", "mute", "sends", "output"},
                               "a track");
            TrackSpec spec;
            // Numbered from 1 for people: an unnamed track at index 2 is "Track 3". Track names
            // may repeat, since nothing refers to a track by name.
            spec.mName =
                track.Has("name") ? track["name"].String("track name") : "Track " + std::to_string(t + 1);
            sequence.mTracks.push_back(std::move(spec));
            // The track is pushed first and then filled in place, because ReadClips finds it by
            // index. Its body goes before its clips: a clip's channel map is limited by the layout
            // set here.
            ReadTrackBody(track, sequence, sequence.mTracks.back(), true);
            if (track.Has("clips"))
            {
                ReadClips(track["clips"], inSequence, t);
            }
            if (track.Has("transitions"))
            {
                // Only the place of the list is handed over, for later messages; whether the
                // transitions fit their clips is checked after all durations are known.
                mValidator.AddTransitions(inSequence, t, track["transitions"].GetPointer());
                ReadTransitions(track["transitions"], sequence.mTracks.back());
            }
        }
    }

    Destination ReadDestination(const JsonNode& inNode, const SequenceSpec& inSequence)
    {
        const std::string name = inNode.String("bus name or \"master\"");
        if (name == "master")
        {
            // No bus index means the master, the same value a track has when it gives no output.
            return Destination{};
        }
        // By name through the sequence's index, so that many buses cost no
        // more than their number.
        if (const auto found = mBusIndex.find(name); found != mBusIndex.end() &&
                                                     found->second < inSequence.mBuses.size() &&
                                                     inSequence.mBuses[found->second].mName == name)
        {
            return Destination{found->second};
        }
        // "master" joins the candidates, so a misspelling of it is suggested as well.
        std::vector<std::string> names{"master"};
        for (const TrackSpec& bus : inSequence.mBuses)
        {
            names.push_back(bus.mName);
        }
        inNode.Fail("unknown bus '" + name + "'" + DidYouMean(name, names));
    }

    void ReadTrackBody(const JsonNode& inNode, const SequenceSpec& inSequence, TrackSpec& ioTrack,
                       bool inIsClipTrack)
    {
        // The master is recognised by address, so it has to be passed as the sequence's own
        // mMaster and not as a copy.
        const bool isMaster = &ioTrack == &inSequence.mMaster;
        // Tracks and buses start as stereo whatever the project's layout is: in a 5.1 project, a
        // bus that should be 5.1 has to say so. Only the master follows the project.
        ioTrack.mLayout = isMaster && !inIsClipTrack ? mProject.mLayout : kAudioChannelType_Stereo;
        if (inNode.Has("layout"))
        {
            ioTrack.mLayout = ReadLayout(inNode["layout"]);
        }
        // Effects are read for the channel count of this track, so the layout above must be final
        // first. They keep the order of the list.
        if (inNode.Has("effects"))
        {
            const JsonNode effects = inNode["effects"];
            const std::size_t count = effects.ExpectArray("effects");
            for (std::size_t e = 0; e < count; ++e)
            {
                ioTrack.mEffects.push_back(
                    EffectReader::Read(effects[e], mProject.mSampleRate, GetNumChannels(ioTrack.mLayout)));
            }
        }
        // From here on, a key left out keeps TrackSpec's default: gain 1, pan 0, no surround
        // placement, not muted, no sends, output to the master.
        if (inNode.Has("gain"))
        {
            ioTrack.mGain = inNode["gain"].Automated(0.0, 16.0, "gain");
        }
        if (inNode.Has("pan"))
        {
            ioTrack.mPan = inNode["pan"].Automated(-1.0, 1.0, "pan");
        }
        // Only the values are read here. Whether a placement suits the track depends on where its
        // output and sends lead, so CheckSurround decides that when the sequence is complete.
        if (inNode.Has("surround"))
        {
            ioTrack.mSurround = ReadSurround(inNode["surround"]);
        }
        if (inNode.Has("mute"))
        {
            ioTrack.mMute = inNode["mute"].Bool("mute");
        }
        if (inNode.Has("sends"))
        {
            const JsonNode sends = inNode["sends"];
            const std::size_t count = sends.ExpectArray("sends");
            for (std::size_t s = 0; s < count; ++s)
            {
                ioTrack.mSends.push_back(ReadSend(sends[s], inSequence));
            }
        }
        if (inNode.Has("output"))
        {
            ioTrack.mOutput = ReadDestination(inNode["output"], inSequence);
        }
    }

    SurroundSpec ReadSurround(const JsonNode& inNode)
    {
        inNode.ExpectObject({"front_rear", "centre", "lfe"}, "a surround placement");
        SurroundSpec spec;
        // Each entry pairs a key with the member it fills and its upper limit, so a "centre" of 4
        // is refused while an "lfe" of 4 passes. The entries must all have the same type for the
        // list to compile, hence 1.0 and not 1. The key doubles as the name used in messages.
        for (const auto& [key, value, most] :
             {std::tuple{"front_rear", &spec.mFrontRear, 1.0}, std::tuple{"centre", &spec.mCentre, 1.0},
              std::tuple{"lfe", &spec.mLfe, 16.0}})
        {
            if (inNode.Has(key))
            {
                *value = inNode[key].Automated(0.0, most, key);
            }
        }
        return spec;
    }

    SendSpec ReadSend(const JsonNode& inNode, const SequenceSpec& inSequence)
    {
        inNode.ExpectObject({"to", "level", "mute"}, "a send");
        // A send has no default target, unlike a track's output, which goes to the master when
        // left out.
        if (!inNode.Has("to"))
        {
            inNode.Fail("a send needs a destination (\"to\")");
        }
        SendSpec spec;
        spec.mTo = ReadDestination(inNode["to"], inSequence);
        if (inNode.Has("level"))
        {
            spec.mLevel = inNode["level"].Automated(0.0, 16.0, "send level");
        }
        if (inNode.Has("mute"))
        {
            spec.mMute = inNode["mute"].Bool("mute");
        }
        return spec;
    }

    void ReadClips(const JsonNode& inClips, std::size_t inSequence, std::size_t inTrack)
    {
        const std::size_t count = inClips.ExpectArray("clips");
        // The reference holds through the loop because no track is added while clips are read.
        TrackSpec& track = mProject.mSequences[inSequence].mTracks[inTrack];
        for (std::size_t c = 0; c < count; ++c)
        {
            const JsonNode node = inClips[c];
            track.mClips.push_back(ReadClip(node, track));
            // Passes on whether a duration was written, along with the clip's indexes. The clip is
            // pushed first, so index c already names it in the track.
            mValidator.AddClip({inSequence, inTrack, c, node.GetPointer(), node.Has("duration")});
        }
    }

    ClipSpec ReadClip(const JsonNode& inNode, const TrackSpec& inTrack)
    {
        inNode.ExpectObject({"source", "sequence", "cameras", "position", "in", "duration", "gain", "pan",
                             "speed", "reverse", "keep_pitch", "channel_map"},
                            "a clip");
        ClipSpec clip;
        // First, because the channel map further down needs to know which source or sequence the
        // clip plays.
        ReadWhatClipPlays(inNode, clip);
        if (inNode.Has("position"))
        {
            clip.mPosition = inNode["position"].Time("position");
        }
        if (inNode.Has("in"))
        {
            clip.mInPoint = inNode["in"].Time("in-point");
        }
        if (inNode.Has("speed"))
        {
            // The range leaves out zero and negative speeds; playing backwards is the separate
            // "reverse" flag.
            clip.mSpeed = inNode["speed"].Number(0.01, 100.0, "speed");
        }
        if (inNode.Has("reverse"))
        {
            clip.mReverse = inNode["reverse"].Bool("reverse");
        }
        if (inNode.Has("keep_pitch"))
        {
            clip.mKeepPitch = inNode["keep_pitch"].Bool("keep_pitch");
        }
        // Stands after speed, reverse and keep_pitch, so that it sees the values the clip will
        // have and not the defaults.
        mValidator.WarnAboutSpeed(clip, inNode.GetPointer());
        if (inNode.Has("gain"))
        {
            clip.mGainAutomation = inNode["gain"].Automated(0.0, 16.0, "gain");
        }
        if (inNode.Has("pan"))
        {
            clip.mPanAutomation = inNode["pan"].Automated(-1.0, 1.0, "pan");
        }
        if (inNode.Has("channel_map"))
        {
            ReadChannelMap(inNode["channel_map"], inTrack, clip);
        }
        if (inNode.Has("duration"))
        {
            clip.mDuration = inNode["duration"].Time("duration");
            // A written zero is refused, so a duration still at zero after this means that none
            // was given.
            if (clip.mDuration == kTime_Zero)
            {
                inNode["duration"].Fail("a clip cannot be empty");
            }
        }
        return clip;
    }

    // A source, a nested sequence, or the sources of a multicam clip's cameras
    // (one playing at a time; the first stands for the clip's length and
    // channels).
    void ReadWhatClipPlays(const JsonNode& inNode, ClipSpec& ioClip)
    {
        // Counts the keys present and wants exactly one: a clip with both "source" and "cameras"
        // gives 2, an empty one gives 0, and both fail.
        if (int(inNode.Has("source")) + int(inNode.Has("sequence")) + int(inNode.Has("cameras")) != 1)
        {
            inNode.Fail("a clip plays either a \"source\", a \"sequence\" or \"cameras\"");
        }
        if (inNode.Has("cameras"))
        {
            const JsonNode cameras = inNode["cameras"];
            const std::size_t count = cameras.ExpectArray("cameras");
            if (count == 0)
            {
                cameras.Fail("a multicam clip needs at least one camera");
            }
            for (std::size_t k = 0; k < count; ++k)
            {
                ioClip.mCameras.push_back(
                    FindNamed(cameras[k], mProject.mSources, cameras[k].String("source name"), "source"));
                // Every camera must match the first, because the channel map is checked against
                // mSource alone and has to hold whichever camera plays. For k = 0 the source is
                // compared with itself and passes.
                if (mProject.mSources[ioClip.mCameras[k]].mNumChannels !=
                    mProject.mSources[ioClip.mCameras[0]].mNumChannels)
                {
                    cameras[k].Fail("every camera of a clip has the channels of the first");
                }
            }
            // With this set, code that only asks for a source treats a multicam clip like any
            // other.
            ioClip.mSource = ioClip.mCameras[0];
        }
        else if (inNode.Has("source"))
        {
            ioClip.mSource = FindNamed(inNode["source"], mProject.mSources,
                                       inNode["source"].String("source name"), "source");
        }
        else
        {
            // The sequence named may still have no tracks or duration at this point; the index is
            // all that is taken from it.
            ioClip.mSequence = FindNamed(inNode["sequence"], mProject.mSequences,
                                         inNode["sequence"].String("sequence name"), "sequence");
        }
    }

    // One input channel for each of the track's channels, or fewer.
    void ReadChannelMap(const JsonNode& inNode, const TrackSpec& inTrack, ClipSpec& ioClip)
    {
        // A nested sequence arrives through its master, and every master has the project's layout,
        // so that gives its channel count.
        const unsigned int inputChannels = ioClip.mSource ? mProject.mSources[*ioClip.mSource].mNumChannels
                                                          : GetNumChannels(mProject.mLayout);
        const std::size_t entries = inNode.ExpectArray("channel map");
        // An empty list is refused because an empty mChannelMap already means channel i from
        // channel i. On a stereo track, [1, 0] swaps the sides, [0] is accepted, and three entries
        // are too many.
        if (entries == 0 || entries > GetNumChannels(inTrack.mLayout))
        {
            inNode.Fail("a channel map has one entry per channel of the track (" +
                        std::to_string(GetNumChannels(inTrack.mLayout)) + " at most)");
        }
        for (std::size_t e = 0; e < entries; ++e)
        {
            // A stereo source allows 0 and 1. The count is made signed before 1 is taken off, so
            // that it could not wrap around at zero.
            ioClip.mChannelMap.push_back(static_cast<unsigned int>(
                inNode[e].Integer(0, static_cast<long long>(inputChannels) - 1, "input channel")));
        }
    }

    void ReadTransitions(const JsonNode& inTransitions, TrackSpec& ioTrack)
    {
        const std::size_t count = inTransitions.ExpectArray("transitions");
        for (std::size_t t = 0; t < count; ++t)
        {
            const JsonNode node = inTransitions[t];
            node.ExpectObject({"after", "duration", "curve"}, "a transition");
            if (!node.Has("after") || !node.Has("duration"))
            {
                node.Fail("a transition needs \"after\" (a clip number) and a duration");
            }
            TransitionSpec transition;
            // Counted from 0, so 0 is the cut between the first and second clips. The limit of
            // 1048576 only bounds the number; the track's own clip count is not looked at here.
            transition.mAfterClip =
                static_cast<std::size_t>(node["after"].Integer(0, 1 << 20, "clip number"));
            transition.mDuration = node["duration"].Time("transition duration");
            // A transition without a curve stays equal-power.
            if (node.Has("curve"))
            {
                transition.mCurve = node["curve"].Choice<Kit::TransitionCurve>(
                    {{"linear", Kit::TransitionCurve::kLinear},
                     {"equal-power", Kit::TransitionCurve::kEqualPower}},
                    "curve");
            }
            ioTrack.mTransitions.push_back(transition);
        }
    }

    const std::filesystem::path mBaseFolder;
    const std::string mName;
    Project mProject;
    // Declared after mName and mProject on purpose: members are initialised in the order of
    // declaration, and the validator is built from both.
    ProjectValidator mValidator{mProject, mName};
    // The buses of the sequence being read, by name.
    std::unordered_map<std::string, std::size_t> mBusIndex;
};

// "line L, column C" of the byte the parser stopped at.
std::string SyntaxPosition(std::string_view inText, std::size_t inByte)
{
    const std::size_t end = std::min(inByte > 0 ? inByte - 1 : 0, inText.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < end; ++i)
    {
        if (inText[i] == '\n')
        {
            ++line;
            lineStart = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(end - lineStart + 1);
}

} // namespace

// Frames over the source's own rate: 96000 frames at 48000 last two seconds. A source whose rate
// is not filled in yet gives zero instead of dividing by it.
TickTime SourceSpec::GetDuration() const
{
    return mSampleRate > 0.0 ? TickTime(mNumFrames, FrameRate(mSampleRate)) : kTime_Zero;
}

// Refuses what is not a regular file, reads the rest whole and leaves parsing to LoadText. The
// result carries the project or the first error met.
Outcome<Project> ProjectLoader::LoadFile(const std::filesystem::path& inPath)
{
    // A pipe or a device would be read until it ends, which /dev/zero never does.
    std::error_code statusError;
    // The form with an error code does not throw. A missing path passes both checks below and is
    // reported when the opening fails.
    const std::filesystem::file_status status = std::filesystem::status(inPath, statusError);
    // Tested before the regular-file check, which a folder would also fail, but with a less exact
    // message.
    if (std::filesystem::is_directory(status))
    {
        return HostError{"project path is a folder", inPath.string()};
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    {
        return HostError{"project file is not a regular file", inPath.string()};
    }
    // Binary, so that the bytes parsed are those on disk and the positions in syntax errors match
    // the file.
    std::ifstream file(inPath, std::ios::binary);
    if (!file)
    {
        std::error_code error;
        // Asks once more whether the path exists, to tell a file that cannot be opened from one
        // that is not there.
        return HostError{std::filesystem::exists(inPath, error) ? "cannot read project file"
                                                                : "project file not found",
                         inPath.string()};
    }
    std::ostringstream text;
    // An empty file leaves the text empty, which LoadText then reports as a syntax error.
    text << file.rdbuf();
    // Made absolute before the parent is taken: a bare "mix.json" has no parent path, and sound
    // files would lose their base folder. Messages carry the file name alone.
    Outcome<Project> project =
        LoadText(text.str(), std::filesystem::absolute(inPath).parent_path(), inPath.filename().string());
    if (project)
    {
        // Set only on success; a project loaded from text keeps an empty mFile.
        project->mFile = std::filesystem::absolute(inPath);
    }
    return project;
}

// Works in two stages, parsing and then the walk, each with its own handlers, so that bad JSON and
// a bad project give different messages. Other kinds of exception pass through to the caller.
Outcome<Project> ProjectLoader::LoadText(std::string_view inText, const std::filesystem::path& inBaseFolder,
                                         const std::string& inName)
{
    Json document;
    try
    {
        // Parsed by the library's default rules, so comments or text after the closing brace are
        // syntax errors.
        document = Json::parse(inText.begin(), inText.end());
    }
    catch (const Json::parse_error& error)
    {
        // The parser's own words, without its "[json.exception...] parse
        // error at line L, column C: " prefix.
        std::string what = error.what();
        // Cuts at the first ": ", which ends the prefix; later colons belong to the message. If
        // there is none, the whole text is kept.
        if (const std::size_t colon = what.find(": "); colon != std::string::npos)
        {
            what = what.substr(colon + 2);
        }
        return HostError{"JSON syntax error: " + what,
                         "at " + SyntaxPosition(inText, error.byte) + " of " + inName};
    }
    catch (const Json::out_of_range& error)
    {
        // A number beyond a double ("1E400"): the parser gives no position.
        std::string what = error.what();
        if (const std::size_t bracket = what.find("] "); bracket != std::string::npos)
        {
            what = what.substr(bracket + 2);
        }
        return HostError{"JSON number out of range: " + what, "in " + inName};
    }
    try
    {
        // A new Loader for each document, since Load gives its project away.
        Loader loader(inBaseFolder, inName);
        return loader.Load(document);
    }
    catch (const LoadFailure& failure)
    {
        return failure.mError;
    }
}

// Returns nothing when the range is fine, else the error to show. Needs a project that came
// through the loader, with a valid main index and its duration worked out.
std::optional<HostError> ProjectLoader::CheckRange(const Project& inProject, const TickTime& inStart,
                                                   const TickTime& inEnd)
{
    const SequenceSpec& main = inProject.GetMainSequence();
    // The end may fall exactly on the sequence's end, but an empty or reversed range is refused.
    // In a sequence of 10 seconds, 8 to 10 passes, while 8 to 8, 9 to 8 and 8 to 11 do not.
    if (inStart < kTime_Zero || !(inStart < inEnd) || inEnd > main.mDuration)
    {
        return HostError{"time range " + TimeCode::Format(inStart) + " to " + TimeCode::Format(inEnd) +
                             " is outside the sequence",
                         "'" + main.mName + "' lasts " + TimeCode::Format(main.mDuration)};
    }
    return std::nullopt;
}

} // namespace VL::Host
