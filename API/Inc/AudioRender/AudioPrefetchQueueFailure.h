#pragma once

#include "Basalt/UTF16String.h"
#include "VorelTypes.h"

namespace VL
{

/// Raised when the prefetch queue's background thread cannot be started (and
/// so out of VL::Initialize). what() gives the message as UTF-8.
class VOREL_API AudioPrefetchQueueFailure : public Qel::Exception
{
public:
    /// The message is "Qel::AudioPrefetchQueueFailure failed with message: "
    /// followed by inText.
    explicit AudioPrefetchQueueFailure(const Basalt::UTF16String& inText);
    ~AudioPrefetchQueueFailure() override;

    /// Why the queue could not start.
    const Basalt::UTF16String& GetMessage() const noexcept { return mMessage; }

private:
    Basalt::UTF16String mMessage;
};

} // namespace VL
