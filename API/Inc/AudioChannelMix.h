#pragma once

/// @file
/// Channel-layout conversion of one block: mono/stereo up- and fold-down, the
/// four 5.1 fold-downs chosen by a process-wide mixdown type, pass-through and
/// taking the first channels of a 16-channel signal.
///
/// 5.1 channel order, for every 5.1 buffer of the engine:
///   0 front left, 1 front right, 2 rear left, 3 rear right, 4 centre, 5 LFE.
///
/// Every function reads the source's current length (GetNumFrames) of frames;
/// the destination must hold at least that many. Buffers with fewer channels
/// than the layouts need, or a destination too short, are an input contract
/// violation, and the destination is left as it was. The fold-downs and the
/// stereo-to-mono fold use 1/3 and 2/3 rounded to the nearest float when both
/// buffers are aligned (IsAligned), 0.333333 and 0.666666 otherwise, so the two
/// paths differ in the last bits for the mono fold-downs. Every function except
/// ACMSame leaves the destination flagged not silent. No state; callable from
/// any thread.

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

namespace AudioChannelMix
{

/// A channel-mix function: reads inSource, writes outDestination.
using MixFunction = void (*)(const AudioBuffer& inSource, AudioBuffer& outDestination);

/// Same layout: outDestination.CopyFrom(inSource).
VOREL_API void ACMSame(const AudioBuffer& inSource, AudioBuffer& outDestination);
/// L = R = M.
VOREL_API void ACMMonoToStereoDefault(const AudioBuffer& inSource, AudioBuffer& outDestination);
/// M = (R + L) x 0.5.
VOREL_API void ACMStereoToMonoDefault(const AudioBuffer& inSource, AudioBuffer& outDestination);

/// 5.1 fold-downs (mixdown type 1: front; 2: front and rear; 3: front and LFE;
/// 4: front, rear and LFE).
VOREL_API void ACM51FrontToMono(const AudioBuffer& inSource, AudioBuffer& outDestination);
/// 5.1 to stereo from the front channels.
VOREL_API void ACM51FrontToStereo(const AudioBuffer& inSource, AudioBuffer& outDestination);
/// 5.1 to mono from the front and rear channels.
VOREL_API void ACM51FrontRearToMono(const AudioBuffer& inSource, AudioBuffer& outDestination);
/// 5.1 to stereo from the front and rear channels.
VOREL_API void ACM51FrontRearToStereo(const AudioBuffer& inSource, AudioBuffer& outDestination);
/// 5.1 to mono from the front channels and the LFE.
VOREL_API void ACM51FrontLFEToMono(const AudioBuffer& inSource, AudioBuffer& outDestination);
/// 5.1 to stereo from the front channels and the LFE.
VOREL_API void ACM51FrontLFEToStereo(const AudioBuffer& inSource, AudioBuffer& outDestination);
/// 5.1 to mono from the front, rear and LFE channels.
VOREL_API void ACM51FrontRearLFEToMono(const AudioBuffer& inSource, AudioBuffer& outDestination);
/// 5.1 to stereo from the front, rear and LFE channels.
VOREL_API void ACM51FrontRearLFEToStereo(const AudioBuffer& inSource, AudioBuffer& outDestination);

/// Destination channel k = source channel k for every destination channel (a
/// silent source gives zeros). Destination channels the source does not have
/// are filled with silence. One function serves all three names.
VOREL_API void ACM16ChannelTo51(const AudioBuffer& inSource, AudioBuffer& outDestination);
/// 16 channels to mono: the same function as ACM16ChannelTo51.
inline constexpr auto& ACM16ChannelToMono = ACM16ChannelTo51;
/// 16 channels to stereo: the same function as ACM16ChannelTo51.
inline constexpr auto& ACM16ChannelToStereo = ACM16ChannelTo51;

/// Stores the process-wide 5.1 mixdown type (initially 1) without validation;
/// values other than 1, 2 and 4 act as 3. Set it while nothing renders.
VOREL_API void Set51MixdownType(unsigned int inType);

/// The function converting inSource into inDestination, or null when none
/// applies. None or Any as source, or as destination of a mono or stereo
/// source, also raise a debug assertion.
VOREL_API MixFunction GetMixFunction(AudioChannelType inSource, AudioChannelType inDestination);

/// The same by channel counts (1, 2, 6, 16). A destination count outside these
/// gives the copy function for a known source count; an unknown source count
/// gives null.
VOREL_API MixFunction GetMixFunctionByChannels(unsigned int inSourceChannels, int inDestinationChannels);

} // namespace AudioChannelMix

} // namespace VL
