/*
 * Runs the root's Render so that no exception escapes: a failed block is filled with silence and
 * the failure's text is kept for TakeFailure. mState guards the single text slot: 0 is empty, 1 is
 * being written, 2 is ready to read. Failures that find the slot in use are counted but lose their
 * text.
 */
#include "Kit/RenderGuard.h"

#include <cstring>
#include <exception>

namespace VL::Kit
{

RenderGuard::RenderGuard(InterfaceRef<IAudioGenerator> inRoot) : mRoot(std::move(inRoot)) {}

int RenderGuard::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) noexcept
{
    const char* failure = nullptr;
    try
    {
        if (mRoot)
        {
            mRoot->Render(inTime, ioBuffer, inReverse);
            return kResultSuccess;
        }
        failure = "Vorel: RenderGuard: the guard has no root to render";
    }
    catch (const std::exception& e)
    {
        Keep(e.what());
    }
    catch (...)
    {
        Keep("Vorel: the render raised an exception that is not a std::exception");
    }
    if (failure != nullptr)
    {
        Keep(failure);
    }
    ioBuffer.Zero();
    return kResultRenderFailed;
}

void RenderGuard::Keep(const char* inText) noexcept
{
    mFailures.fetch_add(1, std::memory_order_relaxed);
    int empty = 0;
    if (!mState.compare_exchange_strong(empty, 1, std::memory_order_acquire))
    {
        return; // the first failure is still unread
    }
    // strncpy adds no terminator when the text fills the space, so the last byte is set by hand.
    std::strncpy(mText, inText != nullptr ? inText : "", sizeof mText - 1);
    mText[sizeof mText - 1] = '\0';
    mState.store(2, std::memory_order_release);
}

std::string RenderGuard::TakeFailure()
{
    if (mState.load(std::memory_order_acquire) != 2)
    {
        return {};
    }
    std::string text(mText);
    // Released only after the copy, since the next failure may then overwrite mText.
    mState.store(0, std::memory_order_release);
    return text;
}

unsigned long RenderGuard::GetFailureCount() const noexcept
{
    return mFailures.load(std::memory_order_relaxed);
}

} // namespace VL::Kit
