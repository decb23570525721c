/*
 * Builds an exception whose text, behind a fixed prefix, is kept twice: in the base class as a
 * standard string and in mMessage as UTF-16.
 */
#include "AudioRender/AudioPrefetchQueueFailure.h"

#include "Qel/ConstString.h"

namespace VL
{

namespace
{
Basalt::UTF16String MakeMessage(const Basalt::UTF16String& inText)
{
    return Basalt::AsciiToUTF16("Qel::AudioPrefetchQueueFailure failed with message: ") + inText;
}
} // namespace

AudioPrefetchQueueFailure::AudioPrefetchQueueFailure(const Basalt::UTF16String& inText)
    : Qel::Exception(Qel::MakeStdString(MakeMessage(inText))), mMessage(MakeMessage(inText))
{
}

AudioPrefetchQueueFailure::~AudioPrefetchQueueFailure() = default;

} // namespace VL
