#pragma once

// Vorel: the whole public interface, platform types included.

#include "VorelTypes.h"

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioBufferChannel.h"
#include "AudioBuffer/AudioBufferShell.h"
#include "AudioBuffer/AudioSubBuffer.h"

#include "AudioChannelMix.h"

#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/IAudioProcessor.h"

#include "AudioTimeScaler/IAudioTimeScaler.h"
#include "AudioTimeScaler/IAudioTimeScalerFactory.h"

#include "VorelFactory.h"
