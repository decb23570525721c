#pragma once

/// @file
/// Vorel: the whole public interface, platform types included.

#include "VorelTypes.h"

// Broken contracts: without hooks they raise Basalt::ContractViolation; a host
// that wants to log them and go on installs its own
// (Basalt::debug::SetContractDialogHook, Basalt::config::SetErrorHook).
#include "Basalt/Config.h"
#include "Basalt/ContractViolation.h"
#include "Basalt/Debug.h"

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioBufferChannel.h"
#include "AudioBuffer/AudioBufferShell.h"
#include "AudioBuffer/AudioSubBuffer.h"

#include "AudioChannelMix.h"

#include "AudioRender/AudioClipChannelMap.h"
#include "AudioRender/AudioFilterControl.h"
#include "AudioRender/AutomationSmoothing.h"
#include "AudioRender/DelayDependency.h"
#include "AudioRender/IAudioFilter.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/IAudioMeterSetter.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/IAudioRenderContext.h"
#include "AudioRender/IAudioTrackRenderableItem.h"
#include "AudioRender/IAudioTransition.h"
#include "AudioRender/IParameterCurve.h"
#include "AudioRender/IRenderableAudioComponentParam.h"
#include "AudioRender/PanProcessorType.h"
#include "AudioRender/Prefetcher.h"

#include "Ferro/Keyframe.h"
#include "Ferro/KeyframeCache.h"
#include "Ferro/ParamValue.h"

#include "AudioResampler/AudioResamplerFactory.h"
#include "AudioResampler/IAudioResampler.h"
#include "AudioResampler/IAudioResamplerSpecialized.h"

#include "AudioTimeScaler/IAudioTimeScaler.h"
#include "AudioTimeScaler/IAudioTimeScalerFactory.h"

#include "AudioRender/AudioPrefetch.h"
#include "AudioRender/AudioPrefetchQueueFailure.h"
#include "AudioRender/IAsyncAudioSource.h"
#include "AudioRender/IAudioPrefetchNotify.h"
#include "AudioRender/IAudioSource.h"
#include "AudioRender/IAudioSourceAvailability.h"
#include "AudioRender/IBufferedAudioSource.h"

#include "AudioWaveform/AudioWaveformQueue.h"
#include "AudioWaveform/AudioWaveformRequest.h"
#include "AudioWaveform/AudioWaveformWaitableGateHolder.h"
#include "AudioWaveform/IAudioWaveformBuffer.h"
#include "AudioWaveform/IAudioWaveformGenerator.h"
#include "AudioWaveform/IAudioWaveformWaitableGateHolder.h"

#include "VorelLibrary.h"

// The kit: ready-made host objects (counting base, parameters, transitions,
// sources) and helpers an embedder builds a sequence with.
#include "Kit/AutomationParameter.h"
#include "Kit/CrossfadeTransition.h"
#include "Kit/DelayPlan.h"
#include "Kit/IdentityTimeTransform.h"
#include "Kit/MemoryAudioSource.h"
#include "Kit/Owner.h"
#include "Kit/ProcessedAudio.h"
#include "Kit/RefCounted.h"
#include "Kit/RenderContextSettings.h"
#include "Kit/RenderGuard.h"
#include "Kit/Resample.h"
#include "Kit/TimeStretch.h"
#include "Kit/TrackBuilder.h"

#include "VorelFactory.h"
