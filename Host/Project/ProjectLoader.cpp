#include "Host/Project/ProjectLoader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "Host/Effect/Lv2World.h"
#include "Host/Project/TimeCode.h"
#include "Host/Source/SoundFile.h"
#include "Host/Support/ChannelLayout.h"
#include "Host/Support/NearestName.h"

namespace VL::Host
{

namespace
{

using Json = nlohmann::json;

// Thrown inside the loader only; LoadText turns it into the result.
struct LoadFailure
{
    HostError mError;
};

std::string EscapePointerToken(const std::string& inToken)
{
    std::string escaped;
    for (const char c : inToken)
    {
        if (c == '~')
        {
            escaped += "~0";
        }
        else if (c == '/')
        {
            escaped += "~1";
        }
        else
        {
            escaped += c;
        }
    }
    return escaped;
}

// " (known: 'mono', 'stereo', '5.1' or '16')": short lists are shown whole,
// as a near miss among them may be another value rather than a slip
// ('7.1' is not '5.1').
std::string KnownValues(const std::vector<const char*>& inKnown)
{
    std::string list;
    for (std::size_t i = 0; i < inKnown.size(); ++i)
    {
        list += std::string(i == 0 ? "" : i + 1 == inKnown.size() ? " or " : ", ") + "'" + inKnown[i] + "'";
    }
    return " (known: " + list + ")";
}

// A value of the document with its JSON pointer, and the checks that name it.
class Node
{
public:
    Node(const Json& inValue, std::string inPointer, const std::string& inFile)
        : mValue(inValue), mPointer(std::move(inPointer)), mFile(inFile)
    {
    }

    [[noreturn]] void Fail(const std::string& inWhat) const { throw LoadFailure{HostError{inWhat, Where()}}; }

    // "at /sources/voice/file in song.json".
    std::string Where() const
    {
        return "at " + (mPointer.empty() ? std::string("/") : mPointer) + " in " + mFile;
    }

    const std::string& GetPointer() const { return mPointer; }
    const Json& GetValue() const { return mValue; }

    bool Has(const char* inKey) const { return mValue.is_object() && mValue.contains(inKey); }

    Node operator[](const char* inKey) const
    {
        return Node(mValue.at(inKey), mPointer + "/" + EscapePointerToken(inKey), mFile);
    }
    Node operator[](std::size_t inIndex) const
    {
        return Node(mValue.at(inIndex), mPointer + "/" + std::to_string(inIndex), mFile);
    }

    // An object whose fields are all among inAllowed.
    void ExpectObject(std::initializer_list<const char*> inAllowed, const char* inWhat) const
    {
        if (!mValue.is_object())
        {
            Fail(std::string("expected an object (") + inWhat + ")");
        }
        for (const auto& item : mValue.items())
        {
            const std::string& key = item.key();
            const Json& value = item.value();
            if (std::none_of(inAllowed.begin(), inAllowed.end(), [&](const char* k) { return key == k; }))
            {
                Node(value, mPointer + "/" + EscapePointerToken(key), mFile)
                    .Fail("unknown field '" + key + "'" + DidYouMean(key, inAllowed));
            }
        }
    }

    std::size_t ExpectArray(const char* inWhat) const
    {
        if (!mValue.is_array())
        {
            Fail(std::string("expected an array (") + inWhat + ")");
        }
        return mValue.size();
    }

    double Number(double inMin, double inMax, const char* inWhat) const
    {
        if (!mValue.is_number())
        {
            Fail(std::string("expected a number (") + inWhat + ")");
        }
        const double value = mValue.get<double>();
        if (!(value >= inMin && value <= inMax))
        {
            std::ostringstream text;
            text << inWhat << " " << value << " is outside [" << inMin << ", " << inMax << "]";
            Fail(text.str());
        }
        return value;
    }

    long long Integer(long long inMin, long long inMax, const char* inWhat) const
    {
        if (!mValue.is_number_integer())
        {
            Fail(std::string("expected an integer (") + inWhat + ")");
        }
        const long long value = mValue.get<long long>();
        if (value < inMin || value > inMax)
        {
            Fail(std::string(inWhat) + " " + std::to_string(value) + " is outside [" + std::to_string(inMin) +
                 ", " + std::to_string(inMax) + "]");
        }
        return value;
    }

    bool Bool(const char* inWhat) const
    {
        if (!mValue.is_boolean())
        {
            Fail(std::string("expected true or false (") + inWhat + ")");
        }
        return mValue.get<bool>();
    }

    std::string String(const char* inWhat) const
    {
        if (!mValue.is_string())
        {
            Fail(std::string("expected a string (") + inWhat + ")");
        }
        return mValue.get<std::string>();
    }

    TickTime Time(const char* inWhat) const
    {
        std::optional<TickTime> time;
        if (mValue.is_number())
        {
            time = TimeCode::FromSeconds(mValue.get<double>());
        }
        else if (mValue.is_string())
        {
            time = TimeCode::Parse(mValue.get<std::string>());
        }
        else
        {
            Fail(std::string("expected a time (") + inWhat + "); " + TimeCode::kAcceptedForms);
        }
        if (!time)
        {
            Fail(std::string("not a valid time (") + inWhat + "): " + mValue.dump() + "; " +
                 TimeCode::kAcceptedForms);
        }
        return *time;
    }

    // One of inNames, by position.
    template <class T, std::size_t N>
    T Choice(const std::pair<const char*, T> (&inNames)[N], const char* inWhat) const
    {
        const std::string name = String(inWhat);
        std::vector<const char*> known;
        for (const auto& [text, value] : inNames)
        {
            if (name == text)
            {
                return value;
            }
            known.push_back(text);
        }
        Fail(std::string("unknown ") + inWhat + " '" + name + "'" + KnownValues(known));
    }

private:
    const Json& mValue;
    std::string mPointer;
    const std::string& mFile;
};

bool IsLayoutChannelCount(unsigned int inChannels)
{
    return inChannels == 1 || inChannels == 2 || inChannels == 4 || inChannels == 6 || inChannels == 8 ||
           inChannels == 16;
}

AudioChannelType ReadLayout(const Node& inNode)
{
    return inNode.Choice(kLayoutNames, "layout");
}

Automation ReadAutomation(const Node& inNode, double inMin, double inMax, float inDefault, const char* inWhat)
{
    Automation automation{inDefault, {}};
    if (inNode.GetValue().is_number())
    {
        automation.mConstant = static_cast<float>(inNode.Number(inMin, inMax, inWhat));
        return automation;
    }
    if (!inNode.GetValue().is_array())
    {
        inNode.Fail(std::string("expected a number or an array of keyframes (") + inWhat + ")");
    }
    const std::size_t count = inNode.ExpectArray(inWhat);
    if (count == 0)
    {
        inNode.Fail(std::string("expected at least one keyframe (") + inWhat + ")");
    }
    for (std::size_t k = 0; k < count; ++k)
    {
        const Node key = inNode[k];
        key.ExpectObject({"time", "value", "interpolation"}, "a keyframe");
        if (!key.Has("time") || !key.Has("value"))
        {
            key.Fail("a keyframe needs a time and a value");
        }
        Kit::Keyframe keyframe;
        keyframe.mTime = key["time"].Time("keyframe time");
        keyframe.mValue = static_cast<float>(key["value"].Number(inMin, inMax, inWhat));
        keyframe.mInterpolation =
            key.Has("interpolation")
                ? key["interpolation"].Choice<Kit::Interpolation>(
                      {{"linear", Kit::Interpolation::kLinear}, {"hold", Kit::Interpolation::kHold}},
                      "interpolation")
                : Kit::Interpolation::kLinear;
        if (!automation.mKeyframes.empty() && keyframe.mTime < automation.mKeyframes.back().mTime)
        {
            key["time"].Fail("keyframes must be in time order");
        }
        automation.mKeyframes.push_back(keyframe);
    }
    automation.mConstant = automation.mKeyframes.front().mValue;
    return automation;
}

// What the second pass needs to find again: names and where they stood.
struct PendingClip
{
    std::size_t mSequence = 0;
    std::size_t mTrack = 0;
    std::size_t mClip = 0;
    std::string mPointer;
    bool mHasDuration = false;
};

class Loader
{
public:
    Loader(const std::filesystem::path& inBaseFolder, const std::string& inName)
        : mBaseFolder(inBaseFolder), mName(inName)
    {
    }

    Project Load(const Json& inDocument)
    {
        const Node root(inDocument, "", mName);
        root.ExpectObject(
            {"version", "rate", "layout", "resample", "automation", "sources", "sequences", "main", "loop"},
            "a project");
        if (root.Has("version"))
        {
            root["version"].Integer(1, 1, "format version");
        }
        if (root.Has("rate"))
        {
            mProject.mSampleRate = static_cast<double>(root["rate"].Integer(8000, 384000, "rate"));
        }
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
        if (root.Has("sources"))
        {
            ReadSources(root["sources"]);
        }
        if (!root.Has("sequences"))
        {
            root.Fail("a project needs \"sequences\"");
        }
        ReadSequences(root["sequences"]);
        ResolveDurations();
        for (std::size_t s = 0; s < mProject.mSequences.size(); ++s)
        {
            CheckTransitions(s);
        }
        if (root.Has("main"))
        {
            const Node main = root["main"];
            mProject.mMain = FindSequence(main, main.String("main sequence"));
        }
        if (root.Has("loop"))
        {
            const Node loop = root["loop"];
            loop.ExpectObject({"start", "end"}, "a loop region");
            if (!loop.Has("start") || !loop.Has("end"))
            {
                loop.Fail("a loop region needs a start and an end");
            }
            LoopSpec spec{loop["start"].Time("loop start"), loop["end"].Time("loop end")};
            if (!(spec.mStart < spec.mEnd) || spec.mEnd > mProject.GetMainSequence().mDuration)
            {
                loop.Fail("loop region " + TimeCode::Format(spec.mStart) + " to " +
                          TimeCode::Format(spec.mEnd) + " is outside the sequence (" +
                          TimeCode::Format(mProject.GetMainSequence().mDuration) + ")");
            }
            mProject.mLoop = spec;
        }
        return std::move(mProject);
    }

private:
    void ReadSources(const Node& inSources)
    {
        if (!inSources.GetValue().is_object())
        {
            inSources.Fail("expected an object (sources by name)");
        }
        for (const auto& [name, value] : inSources.GetValue().items())
        {
            const Node node(value, inSources.GetPointer() + "/" + EscapePointerToken(name), mName);
            mProject.mSources.push_back(ReadSource(node, name));
        }
    }

    SourceSpec ReadSource(const Node& inNode, const std::string& inName)
    {
        inNode.ExpectObject(
            {"file", "signal", "frequency", "end_frequency", "amplitude", "duration", "channels", "seed"},
            "a source");
        SourceSpec source;
        source.mName = inName;
        if (inNode.Has("file") == inNode.Has("signal"))
        {
            inNode.Fail("a source is either a \"file\" or a \"signal\"");
        }
        if (inNode.Has("file"))
        {
            for (const char* key :
                 {"frequency", "end_frequency", "amplitude", "duration", "channels", "seed"})
            {
                if (inNode.Has(key))
                {
                    inNode[key].Fail(std::string("'") + key + "' belongs to a signal, not a file");
                }
            }
            std::filesystem::path file(inNode["file"].String("file name"));
            source.mKind = SourceSpec::Kind::kFile;
            source.mFile = file.is_absolute() ? file : std::filesystem::absolute(mBaseFolder / file);
            // A file's errors name it, then the source and the value that chose it.
            const std::string whose = ", for source '" + inName + "' " + inNode["file"].Where();
            Outcome<SoundFile> sound = SoundFile::Open(source.mFile);
            if (!sound)
            {
                HostError error = sound.GetError();
                error.mWhere += whose;
                throw LoadFailure{error};
            }
            source.mSampleRate = sound->GetSampleRate();
            source.mNumChannels = sound->GetNumChannels();
            source.mNumFrames = sound->GetNumFrames();
            if (!IsLayoutChannelCount(source.mNumChannels))
            {
                throw LoadFailure{HostError{std::to_string(source.mNumChannels) +
                                                " channels fit no layout (1, 2, 4, 6, 8 or 16 are read)",
                                            source.mFile.string() + whose}};
            }
            return source;
        }
        SignalSettings& signal = source.mSignal;
        source.mKind = SourceSpec::Kind::kSignal;
        signal.mShape = inNode["signal"].Choice<SignalShape>({{"sine", SignalShape::kSine},
                                                              {"sweep", SignalShape::kSweep},
                                                              {"noise", SignalShape::kNoise},
                                                              {"silence", SignalShape::kSilence}},
                                                             "signal");
        const double nyquist = mProject.mSampleRate / 2.0;
        if (inNode.Has("frequency"))
        {
            signal.mFrequency = inNode["frequency"].Number(1.0, nyquist, "frequency in Hz");
        }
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
            signal.mNumChannels = static_cast<unsigned int>(inNode["channels"].Integer(1, 16, "channels"));
            if (!IsLayoutChannelCount(signal.mNumChannels))
            {
                inNode["channels"].Fail("channels must be 1, 2, 4, 6, 8 or 16");
            }
        }
        if (inNode.Has("seed"))
        {
            signal.mSeed = static_cast<uint64_t>(inNode["seed"].Integer(0, INT64_MAX, "seed"));
        }
        source.mSampleRate = mProject.mSampleRate;
        source.mNumChannels = signal.mNumChannels;
        source.mNumFrames = Signal(signal, mProject.GetSampleRate()).GetNumFrames();
        return source;
    }

    std::size_t FindSequence(const Node& inAt, const std::string& inName) const
    {
        for (std::size_t s = 0; s < mProject.mSequences.size(); ++s)
        {
            if (mProject.mSequences[s].mName == inName)
            {
                return s;
            }
        }
        std::vector<std::string> names;
        for (const SequenceSpec& sequence : mProject.mSequences)
        {
            names.push_back(sequence.mName);
        }
        inAt.Fail("unknown sequence '" + inName + "'" + DidYouMean(inName, names));
    }

    std::size_t FindSource(const Node& inAt, const std::string& inName) const
    {
        for (std::size_t s = 0; s < mProject.mSources.size(); ++s)
        {
            if (mProject.mSources[s].mName == inName)
            {
                return s;
            }
        }
        std::vector<std::string> names;
        for (const SourceSpec& source : mProject.mSources)
        {
            names.push_back(source.mName);
        }
        inAt.Fail("unknown source '" + inName + "'" + DidYouMean(inName, names));
    }

    void ReadSequences(const Node& inSequences)
    {
        const std::size_t count = inSequences.ExpectArray("sequences");
        if (count == 0)
        {
            inSequences.Fail("a project needs at least one sequence");
        }
        // Names first, so that clips may name sequences that come later.
        for (std::size_t s = 0; s < count; ++s)
        {
            const Node sequence = inSequences[s];
            sequence.ExpectObject({"name", "duration", "tracks", "buses", "master"}, "a sequence");
            if (!sequence.Has("name"))
            {
                sequence.Fail("a sequence needs a name");
            }
            SequenceSpec spec;
            spec.mName = sequence["name"].String("sequence name");
            for (const SequenceSpec& other : mProject.mSequences)
            {
                if (other.mName == spec.mName)
                {
                    sequence["name"].Fail("a second sequence named '" + spec.mName + "'");
                }
            }
            mProject.mSequences.push_back(std::move(spec));
            mSequencePointers.push_back(sequence.GetPointer());
        }
        for (std::size_t s = 0; s < count; ++s)
        {
            ReadSequence(inSequences[s], s);
        }
    }

    void ReadSequence(const Node& inNode, std::size_t inIndex)
    {
        SequenceSpec& sequence = mProject.mSequences[inIndex];
        if (inNode.Has("duration"))
        {
            mExplicitDuration[inIndex] = inNode["duration"].Time("sequence duration");
        }
        // Bus names first: tracks route to them.
        std::vector<Node> busNodes;
        mBusIndex.clear();
        if (inNode.Has("buses"))
        {
            const Node buses = inNode["buses"];
            const std::size_t count = buses.ExpectArray("buses");
            for (std::size_t b = 0; b < count; ++b)
            {
                const Node bus = buses[b];
                bus.ExpectObject(
                    {"name", "layout", "effects", "gain", "pan", "surround", "mute", "sends", "output"},
                    "a bus");
                if (!bus.Has("name"))
                {
                    bus.Fail("a bus needs a name");
                }
                TrackSpec spec;
                spec.mName = bus["name"].String("bus name");
                if (spec.mName == "master" || !mBusIndex.emplace(spec.mName, sequence.mBuses.size()).second)
                {
                    bus["name"].Fail("a bus name must be unique and not 'master'");
                }
                sequence.mBuses.push_back(std::move(spec));
                busNodes.push_back(bus);
            }
        }
        for (std::size_t b = 0; b < busNodes.size(); ++b)
        {
            ReadTrackBody(busNodes[b], sequence, sequence.mBuses[b], false);
        }
        if (inNode.Has("tracks"))
        {
            const Node tracks = inNode["tracks"];
            const std::size_t count = tracks.ExpectArray("tracks");
            for (std::size_t t = 0; t < count; ++t)
            {
                const Node track = tracks[t];
                track.ExpectObject({"name", "layout", "clips", "transitions", "effects", "gain", "pan",
                                    "surround", "mute", "sends", "output"},
                                   "a track");
                TrackSpec spec;
                spec.mName =
                    track.Has("name") ? track["name"].String("track name") : "Track " + std::to_string(t + 1);
                sequence.mTracks.push_back(std::move(spec));
                ReadTrackBody(track, sequence, sequence.mTracks.back(), true);
                if (track.Has("clips"))
                {
                    ReadClips(track["clips"], inIndex, t);
                }
                if (track.Has("transitions"))
                {
                    mTransitionNodes.emplace(std::make_pair(inIndex, t), track["transitions"].GetPointer());
                    ReadTransitions(track["transitions"], sequence.mTracks.back());
                }
            }
        }
        sequence.mMaster.mName = "master";
        sequence.mMaster.mLayout = mProject.mLayout;
        if (inNode.Has("master"))
        {
            const Node master = inNode["master"];
            master.ExpectObject({"effects", "gain", "mute"}, "the master");
            ReadTrackBody(master, sequence, sequence.mMaster, false);
        }
        CheckSurround(inNode, sequence);
        OrderBuses(inNode, sequence);
    }

    // Only the surround panners read a surround placement: a mono or stereo
    // track or bus whose destination is 5.1. Elsewhere it would be silently
    // ignored. Buses still in the order of the file.
    void CheckSurround(const Node& inSequenceNode, const SequenceSpec& inSequence) const
    {
        auto check = [&](const TrackSpec& inTrack, const char* inList, std::size_t inIndex)
        {
            if (!inTrack.mSurround)
            {
                return;
            }
            const AudioChannelType to = inTrack.mOutput.mBus
                                            ? inSequence.mBuses[*inTrack.mOutput.mBus].mLayout
                                            : inSequence.mMaster.mLayout;
            const unsigned int from = GetNumChannels(inTrack.mLayout);
            if ((from != 1 && from != 2) || GetNumChannels(to) != 6)
            {
                inSequenceNode[inList][inIndex]["surround"].Fail(
                    "a surround placement needs a mono or stereo track that feeds a 5.1 bus or master; this "
                    "one is " +
                    std::string(LayoutName(inTrack.mLayout)) + " into " + LayoutName(to));
            }
        };
        for (std::size_t t = 0; t < inSequence.mTracks.size(); ++t)
        {
            check(inSequence.mTracks[t], "tracks", t);
        }
        for (std::size_t b = 0; b < inSequence.mBuses.size(); ++b)
        {
            check(inSequence.mBuses[b], "buses", b);
        }
    }

    Destination ReadDestination(const Node& inNode, const SequenceSpec& inSequence)
    {
        const std::string name = inNode.String("bus name or \"master\"");
        if (name == "master")
        {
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
        std::vector<std::string> names{"master"};
        for (const TrackSpec& bus : inSequence.mBuses)
        {
            names.push_back(bus.mName);
        }
        inNode.Fail("unknown bus '" + name + "'" + DidYouMean(name, names));
    }

    void ReadTrackBody(const Node& inNode, const SequenceSpec& inSequence, TrackSpec& ioTrack,
                       bool inIsClipTrack)
    {
        const bool isMaster = &ioTrack == &inSequence.mMaster;
        ioTrack.mLayout = isMaster && !inIsClipTrack ? mProject.mLayout : kAudioChannelType_Stereo;
        if (inNode.Has("layout"))
        {
            ioTrack.mLayout = ReadLayout(inNode["layout"]);
        }
        if (inNode.Has("effects"))
        {
            const Node effects = inNode["effects"];
            const std::size_t count = effects.ExpectArray("effects");
            for (std::size_t e = 0; e < count; ++e)
            {
                ioTrack.mEffects.push_back(effects[e].Has("lv2")
                                               ? ReadLv2Effect(effects[e], GetNumChannels(ioTrack.mLayout))
                                               : ReadEffect(effects[e]));
            }
        }
        if (inNode.Has("gain"))
        {
            ioTrack.mGain = ReadAutomation(inNode["gain"], 0.0, 16.0, 1.0f, "gain");
        }
        if (inNode.Has("pan"))
        {
            ioTrack.mPan = ReadAutomation(inNode["pan"], -1.0, 1.0, 0.0f, "pan");
        }
        if (inNode.Has("surround"))
        {
            const Node surround = inNode["surround"];
            surround.ExpectObject({"front_rear", "centre", "lfe"}, "a surround placement");
            SurroundSpec spec;
            for (const auto& [key, value, most] :
                 {std::tuple{"front_rear", &spec.mFrontRear, 1.0}, std::tuple{"centre", &spec.mCentre, 1.0},
                  std::tuple{"lfe", &spec.mLfe, 16.0}})
            {
                if (surround.Has(key))
                {
                    *value = ReadAutomation(surround[key], 0.0, most, value->mConstant, key);
                }
            }
            ioTrack.mSurround = spec;
        }
        if (inNode.Has("mute"))
        {
            ioTrack.mMute = inNode["mute"].Bool("mute");
        }
        if (inNode.Has("sends"))
        {
            const Node sends = inNode["sends"];
            const std::size_t count = sends.ExpectArray("sends");
            for (std::size_t s = 0; s < count; ++s)
            {
                const Node send = sends[s];
                send.ExpectObject({"to", "level", "mute"}, "a send");
                if (!send.Has("to"))
                {
                    send.Fail("a send needs a destination (\"to\")");
                }
                SendSpec spec;
                spec.mTo = ReadDestination(send["to"], inSequence);
                if (send.Has("level"))
                {
                    spec.mLevel = ReadAutomation(send["level"], 0.0, 16.0, 1.0f, "send level");
                }
                if (send.Has("mute"))
                {
                    spec.mMute = send["mute"].Bool("mute");
                }
                ioTrack.mSends.push_back(std::move(spec));
            }
        }
        if (inNode.Has("output"))
        {
            ioTrack.mOutput = ReadDestination(inNode["output"], inSequence);
        }
    }

    // The plugin reads its controls as floats, so a value is in range when its
    // float is: the bound widened to the last double that rounds onto it (0.1
    // must pass a minimum of 0.1f, which lies above 0.1). inNone stands for a
    // bound the description does not give.
    static double FloatBound(float inBound, double inNone)
    {
        if (std::isnan(inBound))
        {
            return inNone;
        }
        const float beyond = std::nextafter(inBound, inNone > 0 ? std::numeric_limits<float>::infinity()
                                                                : -std::numeric_limits<float>::infinity());
        if (std::isinf(beyond))
        {
            return inBound;
        }
        // Halfway is excluded: it may round either way.
        const double halfway = (static_cast<double>(inBound) + static_cast<double>(beyond)) / 2.0;
        return std::nextafter(halfway, static_cast<double>(inBound));
    }

    // {"lv2": URI, "controls": {symbol: value or keyframes}, "bypass": b},
    // checked against the installed plugin: it exists, its audio ports map
    // onto the track's channels, every symbol is a control input, every value
    // lies in the port's range.
    EffectSpec ReadLv2Effect(const Node& inNode, unsigned int inChannels)
    {
        inNode.ExpectObject({"lv2", "controls", "bypass"}, "an LV2 effect");
        EffectSpec effect;
        effect.mKind = EffectKind::kLv2;
        effect.mLv2Uri = inNode["lv2"].String("LV2 plugin URI");
        const Lv2PluginInfo* plugin = Lv2World::Get().Find(effect.mLv2Uri);
        if (plugin == nullptr)
        {
            inNode["lv2"].Fail("LV2 plugin <" + effect.mLv2Uri + "> is not installed");
        }
        if (const Outcome<unsigned int> instances = plugin->GetInstancesFor(inChannels); !instances)
        {
            inNode["lv2"].Fail(instances.GetError().mWhat);
        }
        if (inNode.Has("controls"))
        {
            const Node controls = inNode["controls"];
            if (!controls.GetValue().is_object())
            {
                controls.Fail("expected an object (LV2 control values by symbol)");
            }
            for (const auto& [symbol, value] : controls.GetValue().items())
            {
                const Node control = controls[symbol.c_str()];
                const std::optional<unsigned int> parameter = plugin->FindControl(symbol);
                if (!parameter)
                {
                    // The nearest symbol, or all of them when they are few.
                    std::vector<std::string> symbols;
                    for (const uint32_t index : plugin->GetControlInputs())
                    {
                        symbols.push_back(plugin->mPorts[index].mSymbol);
                    }
                    std::string hint = DidYouMean(symbol, symbols);
                    if (hint.empty() && !symbols.empty() && symbols.size() <= 8)
                    {
                        for (const std::string& known : symbols)
                        {
                            hint += (hint.empty() ? " (its control inputs: '" : "', '") + known;
                        }
                        hint += "')";
                    }
                    control.Fail("LV2 plugin " + plugin->Describe() + " has no control input '" + symbol +
                                 "'" + hint);
                }
                const Lv2Port& port = plugin->mPorts[plugin->GetControlInputs()[*parameter]];
                const double lowest = FloatBound(port.mMinimum, -std::numeric_limits<double>::max());
                const double highest = FloatBound(port.mMaximum, std::numeric_limits<double>::max());
                const std::string what =
                    "LV2 plugin " + plugin->Describe() + ", control '" + symbol + "' value";
                effect.mLv2Controls.push_back(
                    {symbol, *parameter,
                     ReadAutomation(control, lowest, highest, port.mDefault, what.c_str())});
            }
        }
        if (inNode.Has("bypass"))
        {
            effect.mBypass = inNode["bypass"].Bool("bypass");
        }
        return effect;
    }

    EffectSpec ReadEffect(const Node& inNode)
    {
        inNode.ExpectObject(
            {"type", "frequency", "q", "gain_db", "ceiling_db", "release_ms", "lookahead_ms", "bypass"},
            "an effect");
        if (!inNode.Has("type"))
        {
            inNode.Fail("an effect needs a type");
        }
        EffectSpec effect;
        effect.mKind = inNode["type"].Choice<EffectKind>({{"lowpass", EffectKind::kLowPass},
                                                          {"highpass", EffectKind::kHighPass},
                                                          {"peaking", EffectKind::kPeaking},
                                                          {"limiter", EffectKind::kLimiter}},
                                                         "effect");
        const bool isFilter = effect.mKind != EffectKind::kLimiter;
        auto only = [&](const char* inKey, bool inAllowed)
        {
            if (inNode.Has(inKey) && !inAllowed)
            {
                inNode[inKey].Fail(std::string("'") + inKey + "' does not belong to this effect");
            }
            return inNode.Has(inKey);
        };
        if (only("frequency", isFilter))
        {
            effect.mFrequency = static_cast<float>(
                inNode["frequency"].Number(1.0, mProject.mSampleRate / 2.0 - 1.0, "frequency in Hz"));
        }
        if (only("q", isFilter))
        {
            effect.mQ = static_cast<float>(inNode["q"].Number(0.05, 50.0, "Q"));
        }
        if (only("gain_db", effect.mKind == EffectKind::kPeaking))
        {
            effect.mGainDb = static_cast<float>(inNode["gain_db"].Number(-48.0, 48.0, "gain in dB"));
        }
        if (only("ceiling_db", !isFilter))
        {
            effect.mCeilingDb = static_cast<float>(inNode["ceiling_db"].Number(-60.0, 0.0, "ceiling in dB"));
        }
        if (only("release_ms", !isFilter))
        {
            effect.mReleaseMs = static_cast<float>(inNode["release_ms"].Number(1.0, 5000.0, "release in ms"));
        }
        if (only("lookahead_ms", !isFilter))
        {
            effect.mLookAheadSeconds = inNode["lookahead_ms"].Number(0.0, 100.0, "look-ahead in ms") / 1000.0;
        }
        if (inNode.Has("bypass"))
        {
            effect.mBypass = inNode["bypass"].Bool("bypass");
        }
        return effect;
    }

    void ReadClips(const Node& inClips, std::size_t inSequence, std::size_t inTrack)
    {
        const std::size_t count = inClips.ExpectArray("clips");
        TrackSpec& track = mProject.mSequences[inSequence].mTracks[inTrack];
        for (std::size_t c = 0; c < count; ++c)
        {
            const Node node = inClips[c];
            node.ExpectObject({"source", "sequence", "cameras", "position", "in", "duration", "gain", "pan",
                               "speed", "reverse", "keep_pitch", "channel_map"},
                              "a clip");
            ClipSpec clip;
            if (int(node.Has("source")) + int(node.Has("sequence")) + int(node.Has("cameras")) != 1)
            {
                node.Fail("a clip plays either a \"source\", a \"sequence\" or \"cameras\"");
            }
            if (node.Has("cameras"))
            {
                // A multicam clip: the sources of its cameras, one playing at a
                // time; the first stands for the clip's length and channels.
                const Node cameras = node["cameras"];
                const std::size_t count = cameras.ExpectArray("cameras");
                if (count == 0)
                {
                    cameras.Fail("a multicam clip needs at least one camera");
                }
                for (std::size_t k = 0; k < count; ++k)
                {
                    clip.mCameras.push_back(FindSource(cameras[k], cameras[k].String("source name")));
                    if (mProject.mSources[clip.mCameras[k]].mNumChannels !=
                        mProject.mSources[clip.mCameras[0]].mNumChannels)
                    {
                        cameras[k].Fail("every camera of a clip has the channels of the first");
                    }
                }
                clip.mSource = clip.mCameras[0];
            }
            else if (node.Has("source"))
            {
                clip.mSource = FindSource(node["source"], node["source"].String("source name"));
            }
            else
            {
                clip.mSequence = FindSequence(node["sequence"], node["sequence"].String("sequence name"));
            }
            if (node.Has("position"))
            {
                clip.mPosition = node["position"].Time("position");
            }
            if (node.Has("in"))
            {
                clip.mInPoint = node["in"].Time("in-point");
            }
            if (node.Has("speed"))
            {
                clip.mSpeed = node["speed"].Number(0.01, 100.0, "speed");
            }
            if (node.Has("reverse"))
            {
                clip.mReverse = node["reverse"].Bool("reverse");
            }
            if (node.Has("keep_pitch"))
            {
                clip.mKeepPitch = node["keep_pitch"].Bool("keep_pitch");
            }
            // The engine renders a time-altered clip faster than this as silence.
            constexpr double kFastestTimeAltered = 10.0;
            if ((clip.mReverse || clip.mKeepPitch) && clip.mSpeed > kFastestTimeAltered)
            {
                std::ostringstream what;
                what << (clip.mReverse ? "a reversed" : "a pitch-kept") << " clip at speed " << clip.mSpeed
                     << " plays silence: reversed and pitch-kept clips play at speed " << kFastestTimeAltered
                     << " at most";
                mProject.mWarnings.push_back({what.str(), node["speed"].Where()});
            }
            // Below these the time scaler (pitch kept) and the sinc (reversed)
            // play silence as well.
            constexpr double kSlowestPitchKept = 0.1;
            constexpr double kSlowestReversed = 0.04;
            if ((clip.mKeepPitch && clip.mSpeed != 1.0 && clip.mSpeed < kSlowestPitchKept) ||
                (clip.mReverse && !clip.mKeepPitch && clip.mSpeed < kSlowestReversed))
            {
                std::ostringstream what;
                const bool kept = clip.mKeepPitch;
                what << (kept ? "a pitch-kept" : "a reversed") << " clip at speed " << clip.mSpeed
                     << " plays silence: " << (kept ? "pitch-kept" : "reversed") << " clips play at speed "
                     << (kept ? kSlowestPitchKept : kSlowestReversed) << " at least";
                mProject.mWarnings.push_back({what.str(), node["speed"].Where()});
            }
            if (node.Has("gain"))
            {
                clip.mGainAutomation = ReadAutomation(node["gain"], 0.0, 16.0, 1.0f, "gain");
            }
            if (node.Has("pan"))
            {
                clip.mPanAutomation = ReadAutomation(node["pan"], -1.0, 1.0, 0.0f, "pan");
            }
            const unsigned int inputChannels = clip.mSource ? mProject.mSources[*clip.mSource].mNumChannels
                                                            : GetNumChannels(mProject.mLayout);
            if (node.Has("channel_map"))
            {
                const Node map = node["channel_map"];
                const std::size_t entries = map.ExpectArray("channel map");
                if (entries == 0 || entries > GetNumChannels(track.mLayout))
                {
                    map.Fail("a channel map has one entry per channel of the track (" +
                             std::to_string(GetNumChannels(track.mLayout)) + " at most)");
                }
                for (std::size_t e = 0; e < entries; ++e)
                {
                    clip.mChannelMap.push_back(static_cast<unsigned int>(
                        map[e].Integer(0, static_cast<long long>(inputChannels) - 1, "input channel")));
                }
            }
            PendingClip pending{inSequence, inTrack, c, node.GetPointer(), node.Has("duration")};
            if (node.Has("duration"))
            {
                clip.mDuration = node["duration"].Time("duration");
                if (clip.mDuration == kTime_Zero)
                {
                    node["duration"].Fail("a clip cannot be empty");
                }
            }
            track.mClips.push_back(std::move(clip));
            mPendingClips.push_back(std::move(pending));
        }
    }

    void ReadTransitions(const Node& inTransitions, TrackSpec& ioTrack)
    {
        const std::size_t count = inTransitions.ExpectArray("transitions");
        for (std::size_t t = 0; t < count; ++t)
        {
            const Node node = inTransitions[t];
            node.ExpectObject({"after", "duration", "curve"}, "a transition");
            if (!node.Has("after") || !node.Has("duration"))
            {
                node.Fail("a transition needs \"after\" (a clip number) and a duration");
            }
            TransitionSpec transition;
            transition.mAfterClip =
                static_cast<std::size_t>(node["after"].Integer(0, 1 << 20, "clip number"));
            transition.mDuration = node["duration"].Time("transition duration");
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

    // Sequence durations, depth first, so that a clip of a nested sequence
    // knows how long it is; a sequence met again on the way is a cycle, and
    // nesting deeper than ProjectLoader::kMaxNestingDepth is refused (the
    // graph is built and rendered one level inside the other). The path is
    // a list of its own, not the call stack, so any depth is walked.
    void ResolveDurations()
    {
        const std::size_t count = mProject.mSequences.size();
        mState.assign(count, Visit::kNew);
        std::vector<std::vector<const PendingClip*>> clipsOf(count);
        for (const PendingClip& pending : mPendingClips)
        {
            clipsOf[pending.mSequence].push_back(&pending);
        }
        struct Step
        {
            std::size_t mSequence;
            std::size_t mNextClip;
        };
        std::vector<Step> path;
        std::vector<std::size_t> depths(count, 1); // the sequence and those inside it
        for (std::size_t s = 0; s < count; ++s)
        {
            if (mState[s] != Visit::kNew)
            {
                continue;
            }
            mState[s] = Visit::kOnPath;
            path.push_back({s, 0});
            while (!path.empty())
            {
                const Step step = path.back();
                if (step.mNextClip == clipsOf[step.mSequence].size())
                {
                    CheckDepth(step.mSequence, clipsOf[step.mSequence], depths);
                    FinishSequence(step.mSequence);
                    path.pop_back();
                    continue;
                }
                const PendingClip& pending = *clipsOf[step.mSequence][step.mNextClip];
                const ClipSpec& clip =
                    mProject.mSequences[pending.mSequence].mTracks[pending.mTrack].mClips[pending.mClip];
                if (clip.mSequence && mState[*clip.mSequence] != Visit::kDone)
                {
                    const Json null;
                    const Node at(null, pending.mPointer + "/sequence", mName);
                    if (mState[*clip.mSequence] == Visit::kOnPath)
                    {
                        at.Fail("nested sequences form a cycle through '" +
                                mProject.mSequences[*clip.mSequence].mName + "'");
                    }
                    mState[*clip.mSequence] = Visit::kOnPath;
                    path.push_back({*clip.mSequence, 0});
                    continue;
                }
                ResolveClip(pending);
                ++path.back().mNextClip;
            }
        }
    }

    enum class Visit
    {
        kNew,
        kOnPath,
        kDone
    };

    // A sequence's depth, once those inside it have theirs.
    void CheckDepth(std::size_t inSequence, const std::vector<const PendingClip*>& inClips,
                    std::vector<std::size_t>& ioDepths) const
    {
        for (const PendingClip* pending : inClips)
        {
            const ClipSpec& clip =
                mProject.mSequences[pending->mSequence].mTracks[pending->mTrack].mClips[pending->mClip];
            if (clip.mSequence)
            {
                ioDepths[inSequence] = std::max(ioDepths[inSequence], ioDepths[*clip.mSequence] + 1);
                if (ioDepths[inSequence] > ProjectLoader::kMaxNestingDepth)
                {
                    const Json null;
                    Node(null, pending->mPointer + "/sequence", mName)
                        .Fail("sequences nest more than " + std::to_string(ProjectLoader::kMaxNestingDepth) +
                              " levels deep");
                }
            }
        }
    }

    // A clip's duration, once what it plays is known.
    void ResolveClip(const PendingClip& inPending)
    {
        ClipSpec& clip =
            mProject.mSequences[inPending.mSequence].mTracks[inPending.mTrack].mClips[inPending.mClip];
        const TickTime available = clip.mSequence ? mProject.mSequences[*clip.mSequence].mDuration
                                                  : mProject.mSources[*clip.mSource].GetDuration();
        if (!inPending.mHasDuration)
        {
            if (clip.mInPoint >= available)
            {
                const Json null;
                Node(null, inPending.mPointer + "/in", mName)
                    .Fail("the in-point lies at or past the end of what the clip plays");
            }
            clip.mDuration = (available - clip.mInPoint) * (1.0 / clip.mSpeed);
        }
    }

    // A sequence's duration, once its clips have theirs.
    void FinishSequence(std::size_t inSequence)
    {
        SequenceSpec& sequence = mProject.mSequences[inSequence];
        TickTime end;
        for (const TrackSpec& track : sequence.mTracks)
        {
            for (const ClipSpec& clip : track.mClips)
            {
                end = std::max(end, clip.GetEnd());
            }
        }
        const auto explicitDuration = mExplicitDuration.find(inSequence);
        sequence.mDuration = explicitDuration != mExplicitDuration.end() ? explicitDuration->second : end;
        WarnAboutCutClips(inSequence);
        for (TrackSpec& track : sequence.mTracks)
        {
            std::stable_sort(track.mClips.begin(), track.mClips.end(),
                             [](const ClipSpec& a, const ClipSpec& b) { return a.mPosition < b.mPosition; });
        }
        mState[inSequence] = Visit::kDone;
    }

    // A sequence given a duration plays nothing past it: a clip that starts
    // there is never heard, one that runs past it is cut off; a clip given a
    // duration its source cannot fill ends in silence. Clips still in the
    // order of the file, so that the pointers are right.
    void WarnAboutCutClips(std::size_t inSequence)
    {
        const SequenceSpec& sequence = mProject.mSequences[inSequence];
        const FrameRate rate = mProject.GetSampleRate();
        const int64_t last = sequence.mDuration.ToFrame64(rate);
        for (const PendingClip& pending : mPendingClips)
        {
            if (pending.mSequence != inSequence)
            {
                continue;
            }
            const ClipSpec& clip = sequence.mTracks[pending.mTrack].mClips[pending.mClip];
            const std::string where = "at " + pending.mPointer + " in " + mName;
            const std::string sequenceEnd =
                "the end of sequence '" + sequence.mName + "' (" + TimeCode::Format(sequence.mDuration) + ")";
            if (clip.mPosition.ToFrame64(rate) >= last)
            {
                mProject.mWarnings.push_back({"clip starts at " + TimeCode::Format(clip.mPosition) +
                                                  ", at or after " + sequenceEnd + ": it is never heard",
                                              where});
            }
            else if (clip.GetEnd().ToFrame64(rate) > last)
            {
                mProject.mWarnings.push_back({"clip runs to " + TimeCode::Format(clip.GetEnd()) + ", past " +
                                                  sequenceEnd + ": its last " +
                                                  TimeCode::Format(clip.GetEnd() - sequence.mDuration) +
                                                  " are cut off",
                                              where});
            }
            // A duration given longer than the source holds from the in-point
            // on, at the clip's speed, plays silence at its end.
            const bool nested = clip.mSequence.has_value();
            const TickTime available = nested ? mProject.mSequences[*clip.mSequence].mDuration
                                              : mProject.mSources[*clip.mSource].GetDuration();
            const TickTime playable =
                clip.mInPoint < available ? (available - clip.mInPoint) * (1.0 / clip.mSpeed) : kTime_Zero;
            if (pending.mHasDuration && clip.mPosition.ToFrame64(rate) < last &&
                clip.mDuration.ToFrame64(rate) > playable.ToFrame64(rate))
            {
                const std::string what = nested
                                             ? "sequence '" + mProject.mSequences[*clip.mSequence].mName + "'"
                                             : "source '" + mProject.mSources[*clip.mSource].mName + "'";
                mProject.mWarnings.push_back({"clip lasts " + TimeCode::Format(clip.mDuration) + ", but " +
                                                  what + " holds " + TimeCode::Format(playable) +
                                                  " from its in-point on: the rest is silent",
                                              where});
            }
        }
    }

    void CheckTransitions(std::size_t inSequence)
    {
        SequenceSpec& sequence = mProject.mSequences[inSequence];
        for (std::size_t t = 0; t < sequence.mTracks.size(); ++t)
        {
            const TrackSpec& track = sequence.mTracks[t];
            for (std::size_t i = 0; i < track.mTransitions.size(); ++i)
            {
                const TransitionSpec& transition = track.mTransitions[i];
                const Json null;
                const Node at(null, mTransitionNodes[{inSequence, t}] + "/" + std::to_string(i), mName);
                if (transition.mAfterClip + 1 >= track.mClips.size())
                {
                    at.Fail("a transition needs a clip after clip " + std::to_string(transition.mAfterClip));
                }
                const ClipSpec& a = track.mClips[transition.mAfterClip];
                const ClipSpec& b = track.mClips[transition.mAfterClip + 1];
                // Adjacent: the second starts where the first ends, to a frame.
                const FrameRate rate = mProject.GetSampleRate();
                if (a.GetEnd().ToFrame64(rate) != b.mPosition.ToFrame64(rate))
                {
                    at.Fail("a transition joins clips that meet; clip " +
                            std::to_string(transition.mAfterClip) + " ends at " +
                            TimeCode::Format(a.GetEnd()) + ", the next starts at " +
                            TimeCode::Format(b.mPosition));
                }
                const TickTime half = TickTime::FromTicks(transition.mDuration.GetTicks() / 2);
                if (transition.mDuration == kTime_Zero || half > a.mDuration || half > b.mDuration)
                {
                    at.Fail("a transition lasts more than 0 and at most twice the shorter clip");
                }
            }
        }
    }

    // Buses in an order in which each comes after every bus that feeds it.
    void OrderBuses(const Node& inSequenceNode, SequenceSpec& ioSequence)
    {
        const std::size_t count = ioSequence.mBuses.size();
        std::vector<std::vector<std::size_t>> feeds(count); // feeds[b]: buses b sends or outputs to
        for (std::size_t b = 0; b < count; ++b)
        {
            const TrackSpec& bus = ioSequence.mBuses[b];
            if (bus.mOutput.mBus)
            {
                feeds[b].push_back(*bus.mOutput.mBus);
            }
            for (const SendSpec& send : bus.mSends)
            {
                if (send.mTo.mBus)
                {
                    feeds[b].push_back(*send.mTo.mBus);
                }
            }
        }
        std::vector<int> state(count, 0); // 0 new, 1 on path, 2 done
        std::vector<std::size_t> order;   // reversed post-order
        // Depth first with a path of its own, so a chain of any length is
        // walked: each step is a bus and the next of its feeds to visit.
        std::vector<std::pair<std::size_t, std::size_t>> path;
        for (std::size_t first = 0; first < count; ++first)
        {
            if (state[first] != 0)
            {
                continue;
            }
            state[first] = 1;
            path.push_back({first, 0});
            while (!path.empty())
            {
                const auto [b, nextFeed] = path.back();
                if (nextFeed == feeds[b].size())
                {
                    state[b] = 2;
                    order.push_back(b);
                    path.pop_back();
                    continue;
                }
                ++path.back().second;
                const std::size_t next = feeds[b][nextFeed];
                if (state[next] == 1)
                {
                    inSequenceNode["buses"][next].Fail("buses are routed in a circle through '" +
                                                       ioSequence.mBuses[next].mName + "'");
                }
                if (state[next] == 0)
                {
                    state[next] = 1;
                    path.push_back({next, 0});
                }
            }
        }
        std::reverse(order.begin(), order.end());
        std::vector<std::size_t> newIndex(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            newIndex[order[i]] = i;
        }
        auto renumber = [&](Destination& ioDestination)
        {
            if (ioDestination.mBus)
            {
                ioDestination.mBus = newIndex[*ioDestination.mBus];
            }
        };
        auto renumberTrack = [&](TrackSpec& ioTrack)
        {
            renumber(ioTrack.mOutput);
            for (SendSpec& send : ioTrack.mSends)
            {
                renumber(send.mTo);
            }
        };
        std::vector<TrackSpec> ordered;
        for (const std::size_t b : order)
        {
            ordered.push_back(std::move(ioSequence.mBuses[b]));
        }
        ioSequence.mBuses = std::move(ordered);
        for (TrackSpec& bus : ioSequence.mBuses)
        {
            renumberTrack(bus);
        }
        for (TrackSpec& track : ioSequence.mTracks)
        {
            renumberTrack(track);
        }
        renumberTrack(ioSequence.mMaster);
    }

    friend class VL::Host::ProjectLoader;

    const std::filesystem::path mBaseFolder;
    const std::string mName;
    Project mProject;
    std::vector<std::string> mSequencePointers;
    std::map<std::size_t, TickTime> mExplicitDuration;
    std::map<std::pair<std::size_t, std::size_t>, std::string> mTransitionNodes;
    std::vector<PendingClip> mPendingClips;
    std::vector<Visit> mState;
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

TickTime SourceSpec::GetDuration() const
{
    return mSampleRate > 0.0 ? TickTime(mNumFrames, FrameRate(mSampleRate)) : kTime_Zero;
}

Outcome<Project> ProjectLoader::LoadFile(const std::filesystem::path& inPath)
{
    // A pipe or a device would be read until it ends, which /dev/zero never does.
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(inPath, statusError);
    if (std::filesystem::is_directory(status))
    {
        return HostError{"project path is a folder", inPath.string()};
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    {
        return HostError{"project file is not a regular file", inPath.string()};
    }
    std::ifstream file(inPath, std::ios::binary);
    if (!file)
    {
        std::error_code error;
        return HostError{std::filesystem::exists(inPath, error) ? "cannot read project file"
                                                                : "project file not found",
                         inPath.string()};
    }
    std::ostringstream text;
    text << file.rdbuf();
    Outcome<Project> project =
        LoadText(text.str(), std::filesystem::absolute(inPath).parent_path(), inPath.filename().string());
    if (project)
    {
        project->mFile = std::filesystem::absolute(inPath);
    }
    return project;
}

Outcome<Project> ProjectLoader::LoadText(std::string_view inText, const std::filesystem::path& inBaseFolder,
                                         const std::string& inName)
{
    Json document;
    try
    {
        document = Json::parse(inText.begin(), inText.end());
    }
    catch (const Json::parse_error& error)
    {
        // The parser's own words, without its "[json.exception...] parse
        // error at line L, column C: " prefix.
        std::string what = error.what();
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
        Loader loader(inBaseFolder, inName);
        return loader.Load(document);
    }
    catch (const LoadFailure& failure)
    {
        return failure.mError;
    }
}

std::optional<HostError> ProjectLoader::CheckRange(const Project& inProject, const TickTime& inStart,
                                                   const TickTime& inEnd)
{
    const SequenceSpec& main = inProject.GetMainSequence();
    if (inStart < kTime_Zero || !(inStart < inEnd) || inEnd > main.mDuration)
    {
        return HostError{"time range " + TimeCode::Format(inStart) + " to " + TimeCode::Format(inEnd) +
                             " is outside the sequence",
                         "'" + main.mName + "' lasts " + TimeCode::Format(main.mDuration)};
    }
    return std::nullopt;
}

} // namespace VL::Host
