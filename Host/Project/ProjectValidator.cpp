/*
 * Checks a parsed project for rules that span several values, and fills in the durations and bus
 * order those checks work out. The caller first notes pointers, clip places and given durations,
 * and these notes address sequences, tracks and clips by their index in the file. CheckSurround
 * and OrderBuses then work on one sequence at a time, while ResolveDurations walks all sequences
 * together, innermost first. Both walks reorder what they have finished, buses by routing and
 * clips by position, so whatever turns a file index into a pointer must run before the reordering.
 * CheckTransitions and CheckLoop read the resulting durations and come last. A broken rule ends
 * the work with an exception; a doubtful value only adds a warning.
 */
#include "Host/Project/ProjectValidator.h"

#include <algorithm>
#include <sstream>

#include "Host/Project/JsonNode.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Project/TimeCode.h"
#include "Host/Support/ChannelLayout.h"

namespace VL::Host
{

namespace
{

// feeds[b]: the buses that bus b sends or outputs to.
std::vector<std::vector<std::size_t>> BusFeeds(const SequenceSpec& inSequence)
{
    // An empty mBus means the master, which adds no entry here, so a bus that feeds only the
    // master has an empty list. A bus that both outputs and sends to the same bus lists it twice;
    // the walk in OrderBuses finds it done the second time and moves on.
    std::vector<std::vector<std::size_t>> feeds(inSequence.mBuses.size());
    for (std::size_t b = 0; b < inSequence.mBuses.size(); ++b)
    {
        const TrackSpec& bus = inSequence.mBuses[b];
        if (bus.mOutput.mBus)
        {
            feeds[b].push_back(*bus.mOutput.mBus);
        }
        for (const SendSpec& send : bus.mSends)
        {
            if (send.mTo.mBus)
            {
                feeds[b].push_back(*send.mTo.mBus);
            }
        }
    }
    return feeds;
}

// The buses as inOrder lists them, and every route to a bus renumbered.
void PutBusesInOrder(SequenceSpec& ioSequence, const std::vector<std::size_t>& inOrder)
{
    // inOrder must name each bus exactly once, since its size also sizes this table and each named
    // bus is moved from. For the order {1, 0, 2}, old bus 1 becomes 0, old bus 0 becomes 1 and bus
    // 2 stays, so a route to bus 0 now says 1.
    std::vector<std::size_t> newIndex(inOrder.size());
    for (std::size_t i = 0; i < inOrder.size(); ++i)
    {
        newIndex[inOrder[i]] = i;
    }
    auto renumber = [&](Destination& ioDestination)
    {
        if (ioDestination.mBus)
        {
            // The lookup takes an old index and leaves a new one, so each destination may pass
            // through here only once; a second pass would map the new index again.
            ioDestination.mBus = newIndex[*ioDestination.mBus];
        }
    };
    auto renumberTrack = [&](TrackSpec& ioTrack)
    {
        renumber(ioTrack.mOutput);
        for (SendSpec& send : ioTrack.mSends)
        {
            renumber(send.mTo);
        }
    };
    std::vector<TrackSpec> ordered;
    for (const std::size_t b : inOrder)
    {
        ordered.push_back(std::move(ioSequence.mBuses[b]));
    }
    ioSequence.mBuses = std::move(ordered);
    for (TrackSpec& bus : ioSequence.mBuses)
    {
        renumberTrack(bus);
    }
    for (TrackSpec& track : ioSequence.mTracks)
    {
        renumberTrack(track);
    }
    renumberTrack(ioSequence.mMaster);
}

} // namespace

ProjectValidator::ProjectValidator(Project& ioProject, const std::string& inFile)
    : mProject(ioProject), mFile(inFile)
{
}

// Pointers are found again by sequence index, so the calls must come in the order of
// mProject.mSequences.
void ProjectValidator::AddSequence(std::string inPointer)
{
    mSequencePointers.push_back(std::move(inPointer));
}

void ProjectValidator::AddClip(ClipPlace inPlace)
{
    mClips.push_back(std::move(inPlace));
}

// A sequence without an entry here lasts until the end of its last clip; see FinishSequence.
void ProjectValidator::SetDuration(std::size_t inSequence, const TickTime& inDuration)
{
    mExplicitDuration[inSequence] = inDuration;
}

// Needed for each track that has transitions: CheckTransitions looks the pointer up with at(),
// which throws std::out_of_range where there is none. For a pair noted twice, the first pointer
// stays.
void ProjectValidator::AddTransitions(std::size_t inSequence, std::size_t inTrack, std::string inPointer)
{
    mTransitionPointers.emplace(std::make_pair(inSequence, inTrack), std::move(inPointer));
}

void ProjectValidator::Fail(const std::string& inPointer, const std::string& inWhat) const
{
    throw LoadFailure{HostError{inWhat, JsonNode::Where(inPointer, mFile)}};
}

void ProjectValidator::WarnAboutSpeed(const ClipSpec& inClip, const std::string& inClipPointer)
{
    const std::string where = JsonNode::Where(inClipPointer + "/speed", mFile);
    // The engine renders a time-altered clip faster than this as silence.
    constexpr double kFastestTimeAltered = 10.0;
    // Speed 10 exactly passes. A clip that is both reversed and pitch-kept is called reversed in
    // this message. The upper and lower limits exclude each other, so a clip gets at most one
    // speed warning.
    if ((inClip.mReverse || inClip.mKeepPitch) && inClip.mSpeed > kFastestTimeAltered)
    {
        std::ostringstream what;
        what << (inClip.mReverse ? "a reversed" : "a pitch-kept") << " clip at speed " << inClip.mSpeed
             << " plays silence: reversed and pitch-kept clips play at speed " << kFastestTimeAltered
             << " at most";
        mProject.mWarnings.push_back({what.str(), where});
    }
    // Below these the time scaler (pitch kept) and the sinc (reversed) play
    // silence as well.
    constexpr double kSlowestPitchKept = 0.1;
    constexpr double kSlowestReversed = 0.04;
    // Pitch keeping decides the limit when a clip has both flags: at speed 0.05 a reversed,
    // pitch-kept clip is warned about (below 0.1), while one that is only reversed is not (above
    // 0.04).
    if ((inClip.mKeepPitch && inClip.mSpeed != 1.0 && inClip.mSpeed < kSlowestPitchKept) ||
        (inClip.mReverse && !inClip.mKeepPitch && inClip.mSpeed < kSlowestReversed))
    {
        std::ostringstream what;
        const bool kept = inClip.mKeepPitch;
        what << (kept ? "a pitch-kept" : "a reversed") << " clip at speed " << inClip.mSpeed
             << " plays silence: " << (kept ? "pitch-kept" : "reversed") << " clips play at speed "
             << (kept ? kSlowestPitchKept : kSlowestReversed) << " at least";
        mProject.mWarnings.push_back({what.str(), where});
    }
}

// Only the surround panners read a surround placement: a mono or stereo track
// or bus whose destination is 5.1. Elsewhere it would be silently ignored.
void ProjectValidator::CheckSurround(std::size_t inSequence) const
{
    const SequenceSpec& sequence = mProject.mSequences[inSequence];
    auto check = [&](const TrackSpec& inTrack, const char* inList, std::size_t inIndex)
    {
        if (!inTrack.mSurround)
        {
            return;
        }
        // The layout that counts is that of the direct destination, so a mono track into a stereo
        // bus fails even if that bus goes on to a 5.1 master. mBus and the index in the pointer
        // both count buses in file order here.
        const AudioChannelType to =
            inTrack.mOutput.mBus ? sequence.mBuses[*inTrack.mOutput.mBus].mLayout : sequence.mMaster.mLayout;
        const unsigned int from = GetNumChannels(inTrack.mLayout);
        if ((from != 1 && from != 2) || GetNumChannels(to) != 6)
        {
            Fail(mSequencePointers[inSequence] + "/" + inList + "/" + std::to_string(inIndex) + "/surround",
                 "a surround placement needs a mono or stereo track that feeds a 5.1 bus or master; this one "
                 "is " +
                     std::string(LayoutName(inTrack.mLayout)) + " into " + LayoutName(to));
        }
    };
    for (std::size_t t = 0; t < sequence.mTracks.size(); ++t)
    {
        check(sequence.mTracks[t], "tracks", t);
    }
    for (std::size_t b = 0; b < sequence.mBuses.size(); ++b)
    {
        check(sequence.mBuses[b], "buses", b);
    }
}

// Sorts the buses topologically by a depth-first walk: a bus is listed once everything it feeds is
// listed, and the reversed list puts feeders first. With bus 0 feeding 2 and bus 1 feeding 0, the
// walk lists 2, 0, 1, which reversed is 1, 0, 2. The graph builder relies on this, as it gives a
// bus's inlet only the inputs made before that bus.
void ProjectValidator::OrderBuses(std::size_t inSequence)
{
    SequenceSpec& sequence = mProject.mSequences[inSequence];
    const std::size_t count = sequence.mBuses.size();
    const std::vector<std::vector<std::size_t>> feeds = BusFeeds(sequence);
    std::vector<int> state(count, 0); // 0 new, 1 on path, 2 done
    std::vector<std::size_t> order;   // reversed post-order
    // Depth first with a path of its own, so a chain of any length is walked:
    // each step is a bus and the next of its feeds to visit.
    std::vector<std::pair<std::size_t, std::size_t>> path;
    for (std::size_t first = 0; first < count; ++first)
    {
        if (state[first] != 0)
        {
            continue;
        }
        state[first] = 1;
        path.push_back({first, 0});
        while (!path.empty())
        {
            // A copy, not a reference: the entry is advanced below, and push_back may move the
            // path's storage.
            const auto [b, nextFeed] = path.back();
            if (nextFeed == feeds[b].size())
            {
                state[b] = 2;
                order.push_back(b);
                path.pop_back();
                continue;
            }
            // Advanced before going down, so that the walk resumes at the following feed when it
            // returns to this bus.
            ++path.back().second;
            const std::size_t next = feeds[b][nextFeed];
            // A bus still on the path feeds, directly or through others, the one being visited, so
            // this route closes a circle. A bus that feeds itself is caught here too. The throw
            // comes before any bus has been moved.
            if (state[next] == 1)
            {
                Fail(mSequencePointers[inSequence] + "/buses/" + std::to_string(next),
                     "buses are routed in a circle through '" + sequence.mBuses[next].mName + "'");
            }
            if (state[next] == 0)
            {
                state[next] = 1;
                path.push_back({next, 0});
            }
        }
    }
    std::reverse(order.begin(), order.end());
    PutBusesInOrder(sequence, order);
}

// Sequence durations, depth first, so that a clip of a nested sequence knows
// how long it is; a sequence met again on the way is a cycle, and nesting
// deeper than ProjectLoader::kMaxNestingDepth is refused (the graph is built
// and rendered one level inside the other). The path is a list of its own,
// not the call stack, so any depth is walked.
void ProjectValidator::ResolveDurations()
{
    const std::size_t count = mProject.mSequences.size();
    mState.assign(count, Visit::kNew);
    std::vector<std::vector<const ClipPlace*>> clipsOf(count);
    for (const ClipPlace& place : mClips)
    {
        // These point into mClips, which must not grow or be reordered during the walk.
        clipsOf[place.mSequence].push_back(&place);
    }
    // One level of the walk: a sequence and the index, within its list in clipsOf, of the clip to
    // resolve next.
    struct Step
    {
        std::size_t mSequence;
        std::size_t mNextClip;
    };
    std::vector<Step> path;
    std::vector<std::size_t> depths(count, 1); // the sequence and those inside it
    // Starts from every sequence, so cycles and depth are also checked in sequences the main one
    // never uses.
    for (std::size_t s = 0; s < count; ++s)
    {
        if (mState[s] != Visit::kNew)
        {
            continue;
        }
        mState[s] = Visit::kOnPath;
        path.push_back({s, 0});
        while (!path.empty())
        {
            const Step step = path.back();
            if (step.mNextClip == clipsOf[step.mSequence].size())
            {
                // Must precede FinishSequence, which sorts the clips; after that, a ClipPlace's
                // mClip may name a different clip.
                CheckDepth(step.mSequence, clipsOf[step.mSequence], depths);
                FinishSequence(step.mSequence);
                path.pop_back();
                continue;
            }
            const ClipPlace& place = *clipsOf[step.mSequence][step.mNextClip];
            const ClipSpec& clip =
                mProject.mSequences[place.mSequence].mTracks[place.mTrack].mClips[place.mClip];
            // The clip index is not advanced when going down. On return the same clip is looked at
            // again, its sequence is done by then, and ResolveClip can read that sequence's
            // duration.
            if (clip.mSequence && mState[*clip.mSequence] != Visit::kDone)
            {
                if (mState[*clip.mSequence] == Visit::kOnPath)
                {
                    Fail(place.mPointer + "/sequence", "nested sequences form a cycle through '" +
                                                           mProject.mSequences[*clip.mSequence].mName + "'");
                }
                mState[*clip.mSequence] = Visit::kOnPath;
                path.push_back({*clip.mSequence, 0});
                continue;
            }
            ResolveClip(place);
            ++path.back().mNextClip;
        }
    }
}

// A sequence's depth, once those inside it have theirs.
void ProjectValidator::CheckDepth(std::size_t inSequence, const std::vector<const ClipPlace*>& inClips,
                                  std::vector<std::size_t>& ioDepths) const
{
    // If A plays B and B plays C, then C has depth 1, B 2 and A 3. A depth of 100 passes and 101
    // fails, at the first clip that brings its sequence there.
    for (const ClipPlace* place : inClips)
    {
        const ClipSpec& clip =
            mProject.mSequences[place->mSequence].mTracks[place->mTrack].mClips[place->mClip];
        if (clip.mSequence)
        {
            ioDepths[inSequence] = std::max(ioDepths[inSequence], ioDepths[*clip.mSequence] + 1);
            if (ioDepths[inSequence] > ProjectLoader::kMaxNestingDepth)
            {
                Fail(place->mPointer + "/sequence", "sequences nest more than " +
                                                        std::to_string(ProjectLoader::kMaxNestingDepth) +
                                                        " levels deep");
            }
        }
    }
}

// A clip's duration, once what it plays is known.
void ProjectValidator::ResolveClip(const ClipPlace& inPlace)
{
    ClipSpec& clip = mProject.mSequences[inPlace.mSequence].mTracks[inPlace.mTrack].mClips[inPlace.mClip];
    // A clip plays either a sequence or a source, so mSource must be set when mSequence is not. A
    // nested sequence must already be done, as ResolveDurations sees to.
    const TickTime available = clip.mSequence ? mProject.mSequences[*clip.mSequence].mDuration
                                              : mProject.mSources[*clip.mSource].GetDuration();
    if (!inPlace.mHasDuration)
    {
        // Only a clip without a given duration fails here, because nothing would be left to derive
        // one from. With a given duration, WarnAboutCutClips reports the silence instead.
        if (clip.mInPoint >= available)
        {
            Fail(inPlace.mPointer + "/in", "the in-point lies at or past the end of what the clip plays");
        }
        // The rest of the material, shortened or stretched by the speed: 10 s of source from an
        // in-point of 4 s at speed 2 gives (10 - 4) / 2 = 3 s.
        clip.mDuration = (available - clip.mInPoint) * (1.0 / clip.mSpeed);
    }
}

// A sequence's duration, once its clips have theirs.
void ProjectValidator::FinishSequence(std::size_t inSequence)
{
    SequenceSpec& sequence = mProject.mSequences[inSequence];
    TickTime end;
    for (const TrackSpec& track : sequence.mTracks)
    {
        for (const ClipSpec& clip : track.mClips)
        {
            end = std::max(end, clip.GetEnd());
        }
    }
    const auto explicitDuration = mExplicitDuration.find(inSequence);
    // A given duration wins whether it is shorter or longer than the clips reach.
    sequence.mDuration = explicitDuration != mExplicitDuration.end() ? explicitDuration->second : end;
    // Placed between two steps on purpose: it compares against mDuration, just set, and finds
    // clips by their file index, which the sort below invalidates.
    WarnAboutCutClips(inSequence);
    for (TrackSpec& track : sequence.mTracks)
    {
        // CheckTransitions takes neighbours in this order as the clips that meet, and the graph
        // builder lays a track's clips end to end in it. Clips at the same position keep their
        // order in the file.
        std::stable_sort(track.mClips.begin(), track.mClips.end(),
                         [](const ClipSpec& a, const ClipSpec& b) { return a.mPosition < b.mPosition; });
    }
    // Set last, since kDone tells the walk that clips playing this sequence may read its duration.
    mState[inSequence] = Visit::kDone;
}

// A sequence given a duration plays nothing past it: a clip that starts there
// is never heard, one that runs past it is cut off; a clip given a duration
// its source cannot fill ends in silence. Clips still in the order of the
// file, so that the pointers are right.
void ProjectValidator::WarnAboutCutClips(std::size_t inSequence)
{
    const SequenceSpec& sequence = mProject.mSequences[inSequence];
    const FrameRate rate = mProject.GetSampleRate();
    // Ends are compared as frames at the project's sample rate, so a difference in ticks that
    // falls within the same frame raises no warning.
    const int64_t last = sequence.mDuration.ToFrame64(rate);
    for (const ClipPlace& place : mClips)
    {
        if (place.mSequence != inSequence)
        {
            continue;
        }
        const ClipSpec& clip = sequence.mTracks[place.mTrack].mClips[place.mClip];
        const std::string where = JsonNode::Where(place.mPointer, mFile);
        const std::string sequenceEnd =
            "the end of sequence '" + sequence.mName + "' (" + TimeCode::Format(sequence.mDuration) + ")";
        // In a sequence of 10 s, a clip at 10 s is never heard, and one from 8 s to 12 s loses its
        // last 2 s.
        if (clip.mPosition.ToFrame64(rate) >= last)
        {
            mProject.mWarnings.push_back({"clip starts at " + TimeCode::Format(clip.mPosition) +
                                              ", at or after " + sequenceEnd + ": it is never heard",
                                          where});
        }
        else if (clip.GetEnd().ToFrame64(rate) > last)
        {
            mProject.mWarnings.push_back(
                {"clip runs to " + TimeCode::Format(clip.GetEnd()) + ", past " + sequenceEnd + ": its last " +
                     TimeCode::Format(clip.GetEnd() - sequence.mDuration) + " are cut off",
                 where});
        }
        // A duration given longer than the source holds from the in-point on,
        // at the clip's speed, plays silence at its end.
        const bool nested = clip.mSequence.has_value();
        const TickTime available = nested ? mProject.mSequences[*clip.mSequence].mDuration
                                          : mProject.mSources[*clip.mSource].GetDuration();
        // The same sum as in ResolveClip. The guard gives zero, not a negative time, for an
        // in-point at or past the end, which a clip with a given duration may have.
        const TickTime playable =
            clip.mInPoint < available ? (available - clip.mInPoint) * (1.0 / clip.mSpeed) : kTime_Zero;
        // With 3 s playable, a given duration of 5 s is warned about. A derived duration is the
        // playable time itself and needs no test, and a clip that starts past the sequence's end
        // has had its warning above. A clip that is cut off can get this warning as well.
        if (place.mHasDuration && clip.mPosition.ToFrame64(rate) < last &&
            clip.mDuration.ToFrame64(rate) > playable.ToFrame64(rate))
        {
            const std::string what = nested ? "sequence '" + mProject.mSequences[*clip.mSequence].mName + "'"
                                            : "source '" + mProject.mSources[*clip.mSource].mName + "'";
            mProject.mWarnings.push_back({"clip lasts " + TimeCode::Format(clip.mDuration) + ", but " + what +
                                              " holds " + TimeCode::Format(playable) +
                                              " from its in-point on: the rest is silent",
                                          where});
        }
    }
}

// Relies on FinishSequence having sorted each track, so that clip mAfterClip + 1 is the next in
// time.
void ProjectValidator::CheckTransitions() const
{
    const FrameRate rate = mProject.GetSampleRate();
    for (std::size_t s = 0; s < mProject.mSequences.size(); ++s)
    {
        const SequenceSpec& sequence = mProject.mSequences[s];
        for (std::size_t t = 0; t < sequence.mTracks.size(); ++t)
        {
            const TrackSpec& track = sequence.mTracks[t];
            for (std::size_t i = 0; i < track.mTransitions.size(); ++i)
            {
                const TransitionSpec& transition = track.mTransitions[i];
                const std::string at = mTransitionPointers.at({s, t}) + "/" + std::to_string(i);
                // With three clips, mAfterClip may be 0 or 1; this test also keeps both lookups
                // below within the list.
                if (transition.mAfterClip + 1 >= track.mClips.size())
                {
                    Fail(at, "a transition needs a clip after clip " + std::to_string(transition.mAfterClip));
                }
                const ClipSpec& a = track.mClips[transition.mAfterClip];
                const ClipSpec& b = track.mClips[transition.mAfterClip + 1];
                // Adjacent: the second starts where the first ends, to a frame.
                if (a.GetEnd().ToFrame64(rate) != b.mPosition.ToFrame64(rate))
                {
                    Fail(at, "a transition joins clips that meet; clip " +
                                 std::to_string(transition.mAfterClip) + " ends at " +
                                 TimeCode::Format(a.GetEnd()) + ", the next starts at " +
                                 TimeCode::Format(b.mPosition));
                }
                // The graph builder starts the fade this same half before the cut: a transition of
                // 2 s at a cut at 10 s runs from 9 s to 11 s, so each clip must last at least 1 s.
                // Halving whole ticks rounds down, as it does there.
                const TickTime half = TickTime::FromTicks(transition.mDuration.GetTicks() / 2);
                if (transition.mDuration == kTime_Zero || half > a.mDuration || half > b.mDuration)
                {
                    Fail(at, "a transition lasts more than 0 and at most twice the shorter clip");
                }
            }
        }
    }
}

// Call after ResolveDurations, which sets the main sequence's duration.
void ProjectValidator::CheckLoop(const LoopSpec& inLoop, const std::string& inPointer) const
{
    const TickTime duration = mProject.GetMainSequence().mDuration;
    // A loop may end exactly at the sequence's end: in 10 s, 2 s to 10 s passes, while 5 s to 5 s
    // is empty and fails with the same message as one that ends too late.
    if (!(inLoop.mStart < inLoop.mEnd) || inLoop.mEnd > duration)
    {
        Fail(inPointer, "loop region " + TimeCode::Format(inLoop.mStart) + " to " +
                            TimeCode::Format(inLoop.mEnd) + " is outside the sequence (" +
                            TimeCode::Format(duration) + ")");
    }
}

} // namespace VL::Host
