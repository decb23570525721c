/*
 * Collects items with their times and turns them into a gapless list for one track. Add checks
 * each item and stores it without placing it, in any order of start times. Build sorts the
 * entries, places each item, refuses overlaps and fills every gap, as well as the time before the
 * first and after the last item, with silent items.
 */
#include "Kit/TrackBuilder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace VL::Kit
{

namespace
{

// The longest silent item: well inside the frame count an item can hold, and
// about 23 hours at 48 kHz, beyond any render's reach before or after the
// clips.
constexpr int64_t kFillFrames = 0xF0000000ll;

std::string Seconds(const TickTime& inTime)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f s", inTime.ToSeconds());
    return text;
}

} // namespace

TrackBuilder::TrackBuilder(const FrameRate& inSampleRate) : mSampleRate(inSampleRate) {}

void TrackBuilder::Add(InterfaceRef<IAudioGenerator> inItem, const TickTime& inStart, const TickTime& inEnd,
                       const TickTime& inOrigin)
{
    if (!inItem)
    {
        throw std::invalid_argument("Vorel: TrackBuilder::Add: the item is empty");
    }
    // The conversion leaves the reference empty when the object does not answer the interface,
    // which the next check reports.
    InterfaceRef<IAudioTrackRenderableItem> item(inItem);
    if (!item)
    {
        throw std::invalid_argument(
            "Vorel: TrackBuilder::Add: the item does not answer IAudioTrackRenderableItem; "
            "add the item the factory made for the clip, not its source");
    }
    if (!(inStart < inEnd))
    {
        throw std::invalid_argument("Vorel: TrackBuilder::Add: an item must end after it starts (start " +
                                    Seconds(inStart) + ", end " + Seconds(inEnd) + ")");
    }
    mEntries.push_back({item, inStart, inEnd, inOrigin});
}

void TrackBuilder::Add(InterfaceRef<IAudioGenerator> inItem, const TickTime& inStart, const TickTime& inEnd)
{
    // The origin defaults to the item's own start.
    Add(std::move(inItem), inStart, inEnd, inStart);
}

std::vector<InterfaceRef<IAudioTrackRenderableItem>> TrackBuilder::Build() const
{
    // Sorts pointers, so mEntries keeps the order of the Add calls; they stay valid because Build
    // does not change the vector.
    std::vector<const Entry*> order;
    for (const Entry& entry : mEntries)
    {
        order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry* a, const Entry* b) { return a->mStart < b->mStart; });

    std::vector<InterfaceRef<IAudioTrackRenderableItem>> items;
    // Covers a span with silent items of at most kFillFrames each: a gap of 2.5 times that length
    // takes three. An empty span adds nothing, so items that touch get no silence between them.
    auto fill = [&](TickTime inFrom, const TickTime& inTo)
    {
        while (inFrom < inTo)
        {
            TickTime end = inFrom;
            end.AddFrames(kFillFrames, mSampleRate);
            end = std::min(end, inTo);
            items.push_back(CreateSilentAudioTrackRenderableItem(inFrom, end, mSampleRate));
            // Continues from the end the item reports, not from the one asked for, so that
            // neighbours meet exactly.
            inFrom = items.back()->GetEnd();
        }
    };

    TickTime cursor;
    bool first = true;
    for (const Entry* entry : order)
    {
        // Places the shared item itself, so a later Build places the same objects again. From here
        // on the item's own start and end are used, not the entry's.
        entry->mItem->SetPlacement(entry->mStart, entry->mEnd, entry->mOrigin, mSampleRate);
        const TickTime start = entry->mItem->GetStart();
        if (first)
        {
            // Puts the cursor one full silent item before the first start, so the fill below makes
            // the leading silence and the overlap check cannot fail for the first item.
            cursor = start;
            cursor.AddFrames(-kFillFrames, mSampleRate);
            first = false;
        }
        if (start < cursor)
        {
            throw std::invalid_argument("Vorel: TrackBuilder::Build: the item from " +
                                        Seconds(entry->mStart) + " to " + Seconds(entry->mEnd) +
                                        " starts before the item before it ends (" + Seconds(cursor) +
                                        "); a track plays one item at a time");
        }
        fill(cursor, start);
        items.push_back(entry->mItem);
        cursor = entry->mItem->GetEnd();
    }
    if (first)
    {
        // No items: the two silent items of an empty track, around time 0.
        cursor = kTime_Zero;
        items.push_back(
            CreateSilentAudioTrackRenderableItem(TickTime(-kFillFrames, mSampleRate), cursor, mSampleRate));
    }
    // Trailing silence after the last item, or the second of the two silent items when the track
    // is empty.
    TickTime end = cursor;
    end.AddFrames(kFillFrames, mSampleRate);
    fill(cursor, end);
    return items;
}

} // namespace VL::Kit
