#pragma once

namespace VL
{

class AudioPrefetchQueue;

namespace Detail
{
// The prefetch queue VL::Initialize stored; null before it and after
// VL::Shutdown. Read without a lock: the host sets it while nothing renders.
AudioPrefetchQueue* GetLibraryPrefetchQueue() noexcept;
} // namespace Detail

} // namespace VL
