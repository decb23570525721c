#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Host/Project/Project.h"

namespace VL::Host
{

// The checks of a project that join values read in different places, made
// once the walk over the document has read them: nested sequences (their
// durations, cycles and depth), clips that their sequence's end cuts off,
// transitions against the clips they join, surround placements against where
// their track goes, buses routed in a circle (and their order), the loop
// region against the main sequence, clip speeds that play silence. Where a
// check and a result are one walk (a sequence's duration, the bus order), the
// result is filled in here too.
//
// A broken rule throws a LoadFailure (Host/Project/JsonNode.h) at the JSON
// pointer of the value that breaks it; what loads but is likely not meant goes
// into the project's warnings. Holds references: the project and the file
// name outlive it.
class ProjectValidator
{
public:
    // Where a clip stood in the document, and whether it gave its duration.
    struct ClipPlace
    {
        std::size_t mSequence = 0;
        std::size_t mTrack = 0;
        std::size_t mClip = 0;
        std::string mPointer;
        bool mHasDuration = false;
    };

    // inFile names the document in messages.
    ProjectValidator(Project& ioProject, const std::string& inFile);

    // What the walk notes as it reads: every sequence in the order of the
    // file, every clip after its track's clips before it, the duration a
    // sequence is given, the pointer of a track's transitions.
    void AddSequence(std::string inPointer);
    void AddClip(ClipPlace inPlace);
    void SetDuration(std::size_t inSequence, const TickTime& inDuration);
    void AddTransitions(std::size_t inSequence, std::size_t inTrack, std::string inPointer);

    // A warning for a reversed or pitch-kept clip at a speed the engine plays
    // as silence; inClipPointer is the clip's.
    void WarnAboutSpeed(const ClipSpec& inClip, const std::string& inClipPointer);

    // Once a sequence's buses, tracks and master are read, its buses still in
    // the order of the file.
    void CheckSurround(std::size_t inSequence) const;
    // Buses in an order in which each comes after every bus that feeds it.
    void OrderBuses(std::size_t inSequence);

    // Once every sequence is read: the sequences' and clips' durations, then
    // the transitions, which join clips by their ends.
    void ResolveDurations();
    void CheckTransitions() const;

    // A loop region lies within the main sequence and is not empty.
    void CheckLoop(const LoopSpec& inLoop, const std::string& inPointer) const;

private:
    enum class Visit
    {
        kNew,
        kOnPath,
        kDone
    };

    [[noreturn]] void Fail(const std::string& inPointer, const std::string& inWhat) const;

    void CheckDepth(std::size_t inSequence, const std::vector<const ClipPlace*>& inClips,
                    std::vector<std::size_t>& ioDepths) const;
    void ResolveClip(const ClipPlace& inPlace);
    void FinishSequence(std::size_t inSequence);
    void WarnAboutCutClips(std::size_t inSequence);

    Project& mProject;
    const std::string& mFile;
    std::vector<std::string> mSequencePointers;
    std::map<std::size_t, TickTime> mExplicitDuration;
    std::map<std::pair<std::size_t, std::size_t>, std::string> mTransitionPointers;
    std::vector<ClipPlace> mClips;
    std::vector<Visit> mState;
};

} // namespace VL::Host
