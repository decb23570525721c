#pragma once

// The project model: what a project file describes, checked and resolved by
// ProjectLoader. Plain data; times are TickTimes on the sequence's timeline.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AudioRender/AutomationSmoothing.h"
#include "Host/Source/RateConverter.h"
#include "Host/Source/Signal.h"
#include "Host/Support/HostError.h"
#include "Kit/AutomationParameter.h"
#include "Kit/CrossfadeTransition.h"
#include "VorelTypes.h"

namespace VL::Host
{

// A value over time: a constant or keyframes.
struct Automation
{
    float mConstant = 0.0f;
    std::vector<Kit::Keyframe> mKeyframes;

    bool IsConstant() const { return mKeyframes.empty(); }
};

struct SourceSpec
{
    enum class Kind
    {
        kFile,
        kSignal
    };
    std::string mName;
    Kind mKind = Kind::kSignal;
    std::filesystem::path mFile; // absolute, for kFile
    SignalSettings mSignal;      // for kSignal
    // Filled by the loader: the file's own format, or the signal's.
    double mSampleRate = 0.0;
    unsigned int mNumChannels = 0;
    int64_t mNumFrames = 0;

    TickTime GetDuration() const;
};

struct ClipSpec
{
    // Exactly one of the two: a source, or a nested sequence, by index.
    std::optional<std::size_t> mSource;
    std::optional<std::size_t> mSequence;
    // A multicam clip: every camera's source, mSource the first; the host's
    // camera selection picks the one that plays.
    std::vector<std::size_t> mCameras;
    TickTime mPosition; // on the track
    TickTime mInPoint;  // in the source
    TickTime mDuration; // on the track
    double mSpeed = 1.0;
    bool mReverse = false;
    bool mKeepPitch = false;
    // Output channel i takes input channel mChannelMap[i]; empty: channel i
    // from channel i, as far as both have channels.
    std::vector<unsigned int> mChannelMap;
    Automation mGainAutomation{1.0f, {}};
    Automation mPanAutomation{0.0f, {}};

    TickTime GetEnd() const { return mPosition + mDuration; }
};

// A crossfade between clip mAfterClip and the next one, centred on the cut.
struct TransitionSpec
{
    std::size_t mAfterClip = 0;
    TickTime mDuration;
    Kit::TransitionCurve mCurve = Kit::TransitionCurve::kEqualPower;
};

enum class EffectKind
{
    kLowPass,
    kHighPass,
    kPeaking,
    kLimiter,
    kLv2 // an installed LV2 plugin
};

// A value for one control input of an LV2 plugin.
struct Lv2ControlSpec
{
    std::string mSymbol;
    unsigned int mParameter = 0; // the effect parameter, in the plugin's control order
    Automation mValue;
};

struct EffectSpec
{
    EffectKind mKind = EffectKind::kLowPass;
    float mFrequency = 1000.0f;
    float mQ = 0.70710678f;
    float mGainDb = 0.0f;
    float mCeilingDb = -1.0f;
    float mReleaseMs = 50.0f;
    double mLookAheadSeconds = 0.005;
    bool mBypass = false;
    // kLv2: the plugin, checked against what is installed, and the controls
    // the project sets (the others keep the plugin's defaults).
    std::string mLv2Uri;
    std::vector<Lv2ControlSpec> mLv2Controls;
};

// Where a track's output or a send goes.
struct Destination
{
    // Empty: the master.
    std::optional<std::size_t> mBus;
};

struct SendSpec
{
    Destination mTo;
    Automation mLevel{1.0f, {}};
    bool mMute = false;
};

// Where a mono or stereo track that feeds a 5.1 mix sits in it, beside its
// pan (left to right); the values of the engine's surround panners.
struct SurroundSpec
{
    Automation mFrontRear{0.0f, {}}; // 0 front, 1 rear
    Automation mCentre{0.5f, {}};    // 0 the front pair alone, 1 the centre alone
    Automation mLfe{0.0f, {}};       // level of the low-passed feed into the LFE
};

// A clip track, a bus (a mix track fed by what is routed into it) or the
// master (the last track of a sequence).
struct TrackSpec
{
    std::string mName;
    AudioChannelType mLayout = kAudioChannelType_Stereo;
    std::vector<ClipSpec> mClips; // clip tracks only, sorted by position
    std::vector<TransitionSpec> mTransitions;
    std::vector<EffectSpec> mEffects;
    Automation mGain{1.0f, {}};
    Automation mPan{0.0f, {}};
    // Given only for a mono or stereo track or bus that feeds a 5.1 one.
    std::optional<SurroundSpec> mSurround;
    bool mMute = false;
    std::vector<SendSpec> mSends;
    Destination mOutput;
};

struct SequenceSpec
{
    std::string mName;
    std::vector<TrackSpec> mTracks;
    // In an order in which every bus comes after the buses that feed it.
    std::vector<TrackSpec> mBuses;
    TrackSpec mMaster;
    TickTime mDuration;
};

struct LoopSpec
{
    TickTime mStart;
    TickTime mEnd;
};

struct Project
{
    std::filesystem::path mFile; // where it was read from, if from a file
    double mSampleRate = 48000.0;
    AudioChannelType mLayout = kAudioChannelType_Stereo;
    std::vector<SourceSpec> mSources;
    std::vector<SequenceSpec> mSequences;
    std::size_t mMain = 0;
    std::optional<LoopSpec> mLoop;
    // Converts files at another rate than the session.
    RateConverter::Converter mConverter = RateConverter::Converter::kSoxr;
    // How automated gains move inside an update interval: smoothly (each
    // sample on the line through the automation) or in stepped holds.
    AutomationSmoothing mAutomation = AutomationSmoothing::kLinear;
    // What loads but is likely not meant (a clip cut off by its sequence's
    // end): the program shows each and renders on.
    std::vector<HostError> mWarnings;

    const SequenceSpec& GetMainSequence() const { return mSequences[mMain]; }
    FrameRate GetSampleRate() const { return FrameRate(mSampleRate); }
};

} // namespace VL::Host
