#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioRender/IAudioFilter.h"
#include "Host/Effect/EffectParameters.h"
#include "Host/Effect/Lv2PluginInfo.h"
#include "Host/Support/HostError.h"
#include "Kit/RefCounted.h"

struct LilvInstanceImpl;

namespace VL::Host
{

// An installed LV2 plugin as a track effect.
//
//   - Channels: a plugin with an audio input and output per track channel runs
//     as one instance; a mono plugin runs as one instance per channel, each
//     with the same control values.
//   - Parameters: effect parameter i is the plugin's i-th control input (port
//     order); FindControl gives the number of a symbol. SetParameter may come
//     from any thread: the value is published in an atomic and reaches the
//     plugin's port at the next Process.
//   - Latency: the plugin's latency port, read by a run over silence with the
//     controls as they are (MeasureLatency); the delay plan is made from it
//     before rendering, so a control that changes the latency while playing
//     is not compensated.
//
// Create instantiates (allocating, loading code); Initialize sizes the
// buffers for the largest block and activates; Process allocates nothing and
// takes no lock; Terminate deactivates.
class Lv2Effect : public Kit::RefCounted<Lv2Effect, IAudioFilter>
{
public:
    static constexpr InterfaceID kIID{
        0x6E0B93D2, 0x4A17, 0x4C5E, {0xB2, 0x8F, 0x31, 0xD7, 0x0C, 0x9A, 0x64, 0xE8}};

    // An instance of the plugin inUri for a track of inChannels at
    // inSampleRate; errors name the plugin and the port that stands in the way.
    static Outcome<InterfaceRef<Lv2Effect>> Create(const std::string& inUri, unsigned int inChannels,
                                                   double inSampleRate);

    ~Lv2Effect() override;

    const Lv2PluginInfo& GetInfo() const { return mInfo; }
    unsigned int GetNumParameters() const { return static_cast<unsigned int>(mControlPorts.size()); }
    std::optional<unsigned int> FindControl(const std::string& inSymbol) const
    {
        return mInfo.FindControl(inSymbol);
    }
    // A filter renderer's parameters for this effect, one for each control
    // input in parameter order: inGiven[i] where it is set (the host's
    // automation), else a constant at the plugin's default. Each is bound to
    // the effect, so that its values reach the plugin in every kind of
    // render, and the control starts at its value at time zero. inGiven may
    // be shorter than the parameters.
    EffectParameters BindParameters(const std::vector<InterfaceRef<Kit::AutomationParameter>>& inGiven);

    // The latency the plugin reports with the current control values, in
    // frames; 0 without a latency port. Not while rendering.
    unsigned int MeasureLatency();

    // IAudioFilter
    void SetParameter(unsigned int inIndex, float inValue) override;
    float GetParameter(unsigned int inIndex) override;
    Ferro::ParamQueryResult QueryParameter(unsigned int inIndex) override;
    InterfaceRef<IAudioFilter> Clone() override;
    bool IsStateful() override { return true; }
    void Initialize(unsigned int inMaxFrames, FrameRate inSampleRate) override;
    void Process(AudioBuffer& ioBuffer) override;
    void Terminate() override;

private:
    Lv2Effect(const Lv2PluginInfo& inInfo, unsigned int inChannels, double inSampleRate);
    void Allocate(unsigned int inMaxFrames);
    void Activate(bool inActive);
    // Connects every port of instance k, audio inputs and outputs to the
    // instance's own buffers.
    void ConnectAll(std::size_t inInstance);

    const Lv2PluginInfo& mInfo;
    const unsigned int mChannels;
    const double mSampleRate;
    const std::vector<uint32_t> mAudioInputs;
    const std::vector<uint32_t> mAudioOutputs;
    const std::vector<uint32_t> mControlPorts; // control inputs, parameter order
    std::vector<LilvInstanceImpl*> mInstances;
    // Published by SetParameter, copied into mPortValues at each Process.
    std::unique_ptr<std::atomic<float>[]> mControls;
    // Per instance, one float per port: what control ports read and write.
    std::vector<float> mPortValues;
    // Per instance, mMaxFrames per audio input, then per audio output.
    std::vector<float> mAudio;
    unsigned int mMaxFrames = 0;
    bool mActive = false;
};

} // namespace VL::Host
