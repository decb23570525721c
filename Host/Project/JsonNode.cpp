/*
 * Reads values out of a parsed JSON document while keeping track of where each one lies. The index
 * operators step down and extend the pointer, and the typed reads check the JSON type, then the
 * range, and return a plain value. Failed checks end in Fail, which throws a LoadFailure carrying
 * the pointer and file name. Time and Automated build on the simpler reads, so an error inside a
 * keyframe names that keyframe's own field. Callers test for optional fields with Has before
 * indexing.
 */
#include "Host/Project/JsonNode.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "Host/Project/TimeCode.h"
#include "Host/Support/NearestName.h"

namespace VL::Host
{

namespace
{

// Escapes a key for a JSON Pointer, where '/' separates the tokens and '~' starts an escape:
// "a/b~c" becomes "a~1b~0c". Working in a single pass keeps the '~' of an added "~1" from being
// escaped again.
std::string EscapePointerToken(const std::string& inToken)
{
    std::string escaped;
    for (const char c : inToken)
    {
        if (c == '~')
        {
            escaped += "~0";
        }
        else if (c == '/')
        {
            escaped += "~1";
        }
        else
        {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

// The pointer is owned, but the value and the file name are kept by reference, so a temporary must
// not be passed for either.
JsonNode::JsonNode(const Json& inValue, std::string inPointer, const std::string& inFile)
    : mValue(inValue), mPointer(std::move(inPointer)), mFile(inFile)
{
}

std::string JsonNode::Where(const std::string& inPointer, const std::string& inFile)
{
    return "at " + (inPointer.empty() ? std::string("/") : inPointer) + " in " + inFile;
}

// Never returns, which lets the reads go on after a failed check without a fallback value, and
// lets Choice end with this call.
void JsonNode::Fail(const std::string& inWhat) const
{
    throw LoadFailure{HostError{inWhat, Where()}};
}

JsonNode JsonNode::operator[](const std::string& inKey) const
{
    // With a missing key, at() throws the JSON library's own exception, not a LoadFailure, so the
    // caller must know that the field is there.
    return JsonNode(mValue.at(inKey), mPointer + "/" + EscapePointerToken(inKey), mFile);
}

JsonNode JsonNode::operator[](std::size_t inIndex) const
{
    return JsonNode(mValue.at(inIndex), mPointer + "/" + std::to_string(inIndex), mFile);
}

void JsonNode::ExpectObject(std::initializer_list<const char*> inAllowed, const char* inWhat) const
{
    if (!mValue.is_object())
    {
        Fail(std::string("expected an object (") + inWhat + ")");
    }
    // Finds only names that are not allowed; a required field that is missing is for the caller to
    // notice.
    for (const auto& item : mValue.items())
    {
        const std::string& key = item.key();
        const Json& value = item.value();
        if (std::none_of(inAllowed.begin(), inAllowed.end(), [&](const char* k) { return key == k; }))
        {
            // Fails on a node made for the field itself, so "gian" in /tracks/0 is reported at
            // /tracks/0/gian and not at its parent.
            JsonNode(value, mPointer + "/" + EscapePointerToken(key), mFile)
                .Fail("unknown field '" + key + "'" + DidYouMean(key, inAllowed));
        }
    }
}

std::size_t JsonNode::ExpectArray(const char* inWhat) const
{
    if (!mValue.is_array())
    {
        Fail(std::string("expected an array (") + inWhat + ")");
    }
    return mValue.size();
}

double JsonNode::Number(double inMin, double inMax, const char* inWhat) const
{
    if (!mValue.is_number())
    {
        Fail(std::string("expected a number (") + inWhat + ")");
    }
    const double value = mValue.get<double>();
    // Both ends belong to the range. Written as a negation so that NaN, which fails every
    // comparison, is refused too.
    if (!(value >= inMin && value <= inMax))
    {
        std::ostringstream text;
        text << inWhat << " " << value << " is outside [" << inMin << ", " << inMax << "]";
        Fail(text.str());
    }
    return value;
}

long long JsonNode::Integer(long long inMin, long long inMax, const char* inWhat) const
{
    // Goes by how the number is written: 2 passes, but 2.0 is stored as a floating-point value and
    // is refused.
    if (!mValue.is_number_integer())
    {
        Fail(std::string("expected an integer (") + inWhat + ")");
    }
    const long long value = mValue.get<long long>();
    if (value < inMin || value > inMax)
    {
        Fail(std::string(inWhat) + " " + std::to_string(value) + " is outside [" + std::to_string(inMin) +
             ", " + std::to_string(inMax) + "]");
    }
    return value;
}

bool JsonNode::Bool(const char* inWhat) const
{
    if (!mValue.is_boolean())
    {
        Fail(std::string("expected true or false (") + inWhat + ")");
    }
    return mValue.get<bool>();
}

std::string JsonNode::String(const char* inWhat) const
{
    if (!mValue.is_string())
    {
        Fail(std::string("expected a string (") + inWhat + ")");
    }
    return mValue.get<std::string>();
}

TickTime JsonNode::Time(const char* inWhat) const
{
    // Stays empty when the conversion finds no valid time, which the check after the branches
    // turns into an error.
    std::optional<TickTime> time;
    if (mValue.is_number())
    {
        time = TimeCode::FromSeconds(mValue.get<double>());
    }
    else if (mValue.is_string())
    {
        time = TimeCode::Parse(mValue.get<std::string>());
    }
    else
    {
        Fail(std::string("expected a time (") + inWhat + "); " + TimeCode::kAcceptedForms);
    }
    if (!time)
    {
        // dump() quotes the value as JSON, so a string appears in quotation marks and can be told
        // from a number.
        Fail(std::string("not a valid time (") + inWhat + "): " + mValue.dump() + "; " +
             TimeCode::kAcceptedForms);
    }
    return *time;
}

Automation JsonNode::Automated(double inMin, double inMax, const char* inWhat) const
{
    Automation automation;
    if (mValue.is_number())
    {
        // The range is checked on the double, before it is narrowed to float. A caller whose
        // limits are floats has to widen them first, as the LV2 reader does. The keyframe list
        // stays empty.
        automation.mConstant = static_cast<float>(Number(inMin, inMax, inWhat));
        return automation;
    }
    if (!mValue.is_array())
    {
        Fail(std::string("expected a number or an array of keyframes (") + inWhat + ")");
    }
    const std::size_t count = ExpectArray(inWhat);
    if (count == 0)
    {
        Fail(std::string("expected at least one keyframe (") + inWhat + ")");
    }
    for (std::size_t k = 0; k < count; ++k)
    {
        const JsonNode key = (*this)[k];
        key.ExpectObject({"time", "value", "interpolation"}, "a keyframe");
        // ExpectObject has only ruled out unknown fields, so both must be looked for before they
        // are indexed.
        if (!key.Has("time") || !key.Has("value"))
        {
            key.Fail("a keyframe needs a time and a value");
        }
        Kit::Keyframe keyframe;
        keyframe.mTime = key["time"].Time("keyframe time");
        keyframe.mValue = static_cast<float>(key["value"].Number(inMin, inMax, inWhat));
        // Interpolation is the one optional field; without it the keyframe is linear.
        keyframe.mInterpolation =
            key.Has("interpolation")
                ? key["interpolation"].Choice<Kit::Interpolation>(
                      {{"linear", Kit::Interpolation::kLinear}, {"hold", Kit::Interpolation::kHold}},
                      "interpolation")
                : Kit::Interpolation::kLinear;
        // Equal times are accepted: 0, 2, 2 passes, while 0, 2, 1 fails at the third keyframe's
        // time.
        if (!automation.mKeyframes.empty() && keyframe.mTime < automation.mKeyframes.back().mTime)
        {
            key["time"].Fail("keyframes must be in time order");
        }
        automation.mKeyframes.push_back(keyframe);
    }
    // The count check above ensures that there is a first keyframe.
    automation.mConstant = automation.mKeyframes.front().mValue;
    return automation;
}

// Short lists are shown whole, as a near miss among them may be another value
// rather than a slip ('7.1' is not '5.1').
std::string JsonNode::KnownValues(const std::vector<const char*>& inKnown)
{
    std::string list;
    for (std::size_t i = 0; i < inKnown.size(); ++i)
    {
        // The first entry is tested before the last, so a single value gets no separator. Two
        // values read 'a' or 'b', three read 'a', 'b' or 'c'.
        list += std::string(i == 0 ? "" : i + 1 == inKnown.size() ? " or " : ", ") + "'" + inKnown[i] + "'";
    }
    return " (known: " + list + ")";
}

} // namespace VL::Host
