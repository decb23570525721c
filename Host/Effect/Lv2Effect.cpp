/*
 * Runs an LV2 plugin as an audio filter, with one or more lilv instances behind one set of
 * controls. Each instance owns a slice of two shared vectors, one of control values and one of
 * audio, and its ports point straight into those slices; whatever resizes the vectors must
 * therefore reconnect the ports. Control values wait in atomics until Process or MeasureLatency
 * copies them to the ports. Process copies audio in, runs the plugin and copies its output back
 * over the same buffer. It does so only between Initialize and Terminate.
 */
#include "Host/Effect/Lv2Effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <lilv/lilv.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Effect/Lv2World.h"

namespace VL::Host
{

namespace
{

// Frames of silence the latency probe runs before Initialize gave a size.
constexpr unsigned int kProbeFrames = 256;

// Falls back from the default to the minimum to 0, then clamps to whichever bounds exist. With no
// default and a range of 20 to 20000 the result is 20; with only a maximum of -6 it is 0 clamped
// to -6.
float InitialValue(const Lv2Port& inPort)
{
    float value = std::isnan(inPort.mDefault) ? (std::isnan(inPort.mMinimum) ? 0.0f : inPort.mMinimum)
                                              : inPort.mDefault;
    if (!std::isnan(inPort.mMinimum))
    {
        value = std::max(value, inPort.mMinimum);
    }
    if (!std::isnan(inPort.mMaximum))
    {
        value = std::min(value, inPort.mMaximum);
    }
    return value;
}

} // namespace

Outcome<InterfaceRef<Lv2Effect>> Lv2Effect::Create(const std::string& inUri, unsigned int inChannels,
                                                   double inSampleRate)
{
    const Lv2PluginInfo* info = Lv2World::Get().Find(inUri);
    if (info == nullptr)
    {
        return HostError{"LV2 plugin <" + inUri + "> is not installed", ""};
    }
    const Outcome<unsigned int> instances = info->GetInstancesFor(inChannels);
    if (!instances)
    {
        return instances.GetError();
    }
    InterfaceRef<Lv2Effect> effect(new Lv2Effect(*info, inChannels, inSampleRate));
    for (unsigned int k = 0; k < *instances; ++k)
    {
        LilvInstanceImpl* instance = Lv2World::Get().Instantiate(inUri, inSampleRate);
        if (instance == nullptr)
        {
            return HostError{"LV2 plugin " + info->Describe() + " refused to start at " +
                                 std::to_string(static_cast<long long>(inSampleRate)) + " Hz",
                             ""};
        }
        // Handed to the effect at once, so that if a later instance fails to start, the destructor
        // frees the earlier ones.
        effect->mInstances.push_back(instance);
    }
    // Connects the ports now, because MeasureLatency may run the plugin before Initialize has
    // given a block size.
    effect->Allocate(kProbeFrames);
    return effect;
}

// mControls takes its size from mControlPorts, so the header must keep declaring mControlPorts
// first. mInfo is a reference into Lv2World, which keeps descriptions for its own lifetime.
Lv2Effect::Lv2Effect(const Lv2PluginInfo& inInfo, unsigned int inChannels, double inSampleRate)
    : mInfo(inInfo), mChannels(inChannels), mSampleRate(inSampleRate),
      mAudioInputs(inInfo.GetAudioPorts(true)), mAudioOutputs(inInfo.GetAudioPorts(false)),
      mControlPorts(inInfo.GetControlInputs()),
      mControls(std::make_unique<std::atomic<float>[]>(mControlPorts.size()))
{
    for (std::size_t i = 0; i < mControlPorts.size(); ++i)
    {
        // Parameter numbers and port indices differ: with control inputs at ports 2 and 5,
        // parameter 1 is port 5.
        mControls[i].store(InitialValue(mInfo.mPorts[mControlPorts[i]]), std::memory_order_relaxed);
    }
}

Lv2Effect::~Lv2Effect()
{
    // LV2 requires an active instance to be deactivated before it is cleaned up.
    Activate(false);
    for (LilvInstanceImpl* instance : mInstances)
    {
        Lv2World::Free(instance);
    }
}

void Lv2Effect::Allocate(unsigned int inMaxFrames)
{
    // At least one frame, since Process advances by at most mMaxFrames and would loop forever at
    // 0.
    mMaxFrames = std::max(1u, inMaxFrames);
    const std::size_t ports = mInfo.mPorts.size();
    mPortValues.assign(mInstances.size() * ports, 0.0f);
    mAudio.assign(mInstances.size() * (mAudioInputs.size() + mAudioOutputs.size()) * mMaxFrames, 0.0f);
    for (std::size_t k = 0; k < mInstances.size(); ++k)
    {
        // The assignments above may have moved the storage, which leaves the plugin's old port
        // pointers dangling until this reconnects them.
        ConnectAll(k);
    }
}

void Lv2Effect::ConnectAll(std::size_t inInstance)
{
    LilvInstance* instance = mInstances[inInstance];
    float* values = &mPortValues[inInstance * mInfo.mPorts.size()];
    float* audio = &mAudio[inInstance * (mAudioInputs.size() + mAudioOutputs.size()) * mMaxFrames];
    for (const Lv2Port& port : mInfo.mPorts)
    {
        // Control outputs get a slot as well as inputs; MeasureLatency reads the latency from one.
        if (port.mKind == Lv2Port::Kind::kControl)
        {
            lilv_instance_connect_port(instance, port.mIndex, &values[port.mIndex]);
        }
        else if (port.mKind == Lv2Port::Kind::kOther)
        {
            lilv_instance_connect_port(instance, port.mIndex, nullptr); // optional, checked at Create
        }
    }
    // Inputs come first, then outputs, mMaxFrames apart. Process computes the same offsets: with
    // two inputs and 512 frames, output 1 starts at (2 + 1) x 512 = 1536.
    for (const std::vector<uint32_t>* ports : {&mAudioInputs, &mAudioOutputs})
    {
        for (const uint32_t port : *ports)
        {
            lilv_instance_connect_port(instance, port, audio);
            audio += mMaxFrames;
        }
    }
}

void Lv2Effect::Activate(bool inActive)
{
    // LV2 does not allow activating an active instance again, so one flag stands for all instances
    // and repeated calls do nothing.
    if (inActive == mActive)
    {
        return;
    }
    for (LilvInstanceImpl* instance : mInstances)
    {
        inActive ? lilv_instance_activate(instance) : lilv_instance_deactivate(instance);
    }
    mActive = inActive;
}

EffectParameters Lv2Effect::BindParameters(const std::vector<InterfaceRef<Kit::AutomationParameter>>& inGiven)
{
    EffectParameters parameters;
    const InterfaceRef<IAudioFilter> self(this);
    for (unsigned int p = 0; p < GetNumParameters(); ++p)
    {
        InterfaceRef<Kit::AutomationParameter> parameter =
            p < inGiven.size() && inGiven[p] ? inGiven[p]
                                             : Kit::AutomationParameter::MakeConstant(GetParameter(p));
        // Stored right away, so that a latency measured before rendering already sees the
        // automation's starting value.
        SetParameter(p, parameter->ValueAt(kTime_Zero));
        parameter->BindToEffect(self, p);
        parameters.emplace_back(parameter.Get());
    }
    return parameters;
}

// Instances that were already active stay so, and their internal state moves on by the frames run
// here.
unsigned int Lv2Effect::MeasureLatency()
{
    if (!mInfo.mLatencyPort || mInstances.empty())
    {
        return 0;
    }
    const bool wasActive = mActive;
    Activate(true);
    std::fill(mAudio.begin(), mAudio.end(), 0.0f);
    const std::size_t ports = mInfo.mPorts.size();
    float latency = 0.0f;
    for (std::size_t k = 0; k < mInstances.size(); ++k)
    {
        for (std::size_t i = 0; i < mControlPorts.size(); ++i)
        {
            mPortValues[k * ports + mControlPorts[i]] = mControls[i].load(std::memory_order_relaxed);
        }
        // The connected buffers hold only mMaxFrames, which may be less than the probe length
        // after Initialize.
        lilv_instance_run(mInstances[k], std::min(mMaxFrames, kProbeFrames));
        // The slowest instance counts. A NaN loses the comparison and leaves the earlier value.
        latency = std::max(latency, mPortValues[k * ports + *mInfo.mLatencyPort]);
    }
    if (!wasActive)
    {
        Activate(false);
    }
    // Rounds to the nearest frame, 63.6 to 64; an infinite value gives 0.
    return std::isfinite(latency) && latency > 0.0f ? static_cast<unsigned int>(std::lround(latency)) : 0;
}

void Lv2Effect::SetParameter(unsigned int inIndex, float inValue)
{
    if (inIndex < mControlPorts.size())
    {
        // Relaxed: each control is one independent value, read once per block.
        mControls[inIndex].store(inValue, std::memory_order_relaxed);
    }
}

float Lv2Effect::GetParameter(unsigned int inIndex)
{
    return inIndex < mControlPorts.size() ? mControls[inIndex].load(std::memory_order_relaxed) : 0.0f;
}

Ferro::ParamQueryResult Lv2Effect::QueryParameter(unsigned int)
{
    return {};
}

// The copy gets fresh plugin instances and the current control values, but none of the plugin's
// internal state, and needs its own Initialize.
InterfaceRef<IAudioFilter> Lv2Effect::Clone()
{
    Outcome<InterfaceRef<Lv2Effect>> clone = Create(mInfo.mUri, mChannels, mSampleRate);
    if (!clone)
    {
        return {}; // the plugin started once, so this means it ran out of resources
    }
    for (unsigned int i = 0; i < GetNumParameters(); ++i)
    {
        (*clone)->SetParameter(i, GetParameter(i));
    }
    return InterfaceRef<IAudioFilter>(clone->Get());
}

void Lv2Effect::Initialize(unsigned int inMaxFrames, FrameRate)
{
    // The plugin was instantiated at the session rate, which is the
    // renderer's; activation starts it from a clean state.
    Activate(false);
    // Must follow the deactivation: if the effect were still active, the Activate(true) below
    // would return early and the plugin would keep its old state.
    Allocate(inMaxFrames);
    Activate(true);
}

void Lv2Effect::Process(AudioBuffer& ioBuffer)
{
    if (!mActive)
    {
        return;
    }
    const std::size_t ports = mInfo.mPorts.size();
    for (std::size_t k = 0; k < mInstances.size(); ++k)
    {
        for (std::size_t i = 0; i < mControlPorts.size(); ++i)
        {
            mPortValues[k * ports + mControlPorts[i]] = mControls[i].load(std::memory_order_relaxed);
        }
    }
    // True when each instance serves a single channel. For a mono plugin on a stereo track, port 0
    // of instance 1 maps to channel 1.
    const bool perChannel = mInstances.size() > 1 || mAudioInputs.size() != mChannels;
    const unsigned int bufferChannels = ioBuffer.GetNumChannels();
    const unsigned int frames = ioBuffer.GetNumFrames();
    const std::size_t stride = (mAudioInputs.size() + mAudioOutputs.size()) * mMaxFrames;
    for (unsigned int done = 0; done < frames;)
    {
        // A block longer than the buffers runs in pieces: 1200 frames at a maximum of 512 go as
        // 512, 512 and 176, all with the same control values.
        const unsigned int count = std::min(mMaxFrames, frames - done);
        for (std::size_t k = 0; k < mInstances.size(); ++k)
        {
            float* audio = &mAudio[k * stride];
            // Instance k's port j carries channel k (one instance per channel)
            // or channel j (one instance for all).
            auto channelOf = [&](std::size_t inPort)
            { return static_cast<unsigned int>(perChannel ? k : inPort); };
            for (std::size_t j = 0; j < mAudioInputs.size(); ++j)
            {
                float* in = audio + j * mMaxFrames;
                const unsigned int channel = channelOf(j);
                if (channel < bufferChannels)
                {
                    std::memcpy(in, ioBuffer.GetChannel(channel) + done, count * sizeof(float));
                    // A plugin's state may never recover from a sample that
                    // is not finite; it hears silence there instead.
                    for (unsigned int i = 0; i < count; ++i)
                    {
                        in[i] = std::isfinite(in[i]) ? in[i] : 0.0f;
                    }
                }
                else
                {
                    // The buffer has no such channel, so the plugin hears silence here and its
                    // output for that channel is dropped below.
                    std::memset(in, 0, count * sizeof(float));
                }
            }
            lilv_instance_run(mInstances[k], count);
            for (std::size_t j = 0; j < mAudioOutputs.size(); ++j)
            {
                const float* out = audio + (mAudioInputs.size() + j) * mMaxFrames;
                const unsigned int channel = channelOf(j);
                if (channel < bufferChannels)
                {
                    // Overwriting in place does not disturb later instances, since with several of
                    // them each reads and writes only its own channel.
                    std::memcpy(ioBuffer.GetChannel(channel) + done, out, count * sizeof(float));
                }
            }
        }
        done += count;
    }
}

// Instances and buffers are kept, so Initialize can start the effect again.
void Lv2Effect::Terminate()
{
    Activate(false);
}

} // namespace VL::Host
