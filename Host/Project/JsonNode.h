#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Host/Project/Project.h"
#include "Host/Support/HostError.h"
#include "VorelTypes.h"

// Inside the host library only: it shows the JSON library's types, so the
// install rules leave it out.

namespace VL::Host
{

// Thrown by the project loader's walk and checks; ProjectLoader::LoadText
// turns it into its result.
struct LoadFailure
{
    HostError mError;
};

// A value of a project document with its JSON pointer and the file it came
// from, and the typed reads that check it (numbers, times, automation). Every failed check throws a
// LoadFailure that names the value: "expected a number (gain), at
// /sequences/0/tracks/2/gain in song.json". Holds references: the document
// and the file name outlive it.
class JsonNode
{
public:
    using Json = nlohmann::json;

    JsonNode(const Json& inValue, std::string inPointer, const std::string& inFile);

    // "at /sources/voice/file in song.json"; the root's pointer reads "/".
    static std::string Where(const std::string& inPointer, const std::string& inFile);
    std::string Where() const { return Where(mPointer, mFile); }

    [[noreturn]] void Fail(const std::string& inWhat) const;

    const std::string& GetPointer() const { return mPointer; }
    const Json& GetValue() const { return mValue; }

    bool Has(const char* inKey) const { return mValue.is_object() && mValue.contains(inKey); }

    // A field or an element that is there (Has, ExpectArray).
    JsonNode operator[](const std::string& inKey) const;
    JsonNode operator[](std::size_t inIndex) const;

    // An object whose fields are all among inAllowed; an unknown field fails
    // at its own pointer with the nearest allowed name.
    void ExpectObject(std::initializer_list<const char*> inAllowed, const char* inWhat) const;
    // The number of elements.
    std::size_t ExpectArray(const char* inWhat) const;

    // Each in [inMin, inMax]; inWhat names the value in the message.
    double Number(double inMin, double inMax, const char* inWhat) const;
    long long Integer(long long inMin, long long inMax, const char* inWhat) const;
    bool Bool(const char* inWhat) const;
    std::string String(const char* inWhat) const;
    // Seconds or a time code (TimeCode).
    TickTime Time(const char* inWhat) const;
    // A constant (a number) or keyframes ({"time", "value", "interpolation"}
    // in time order, at least one; the first value is the constant), every
    // value in [inMin, inMax].
    Automation Automated(double inMin, double inMax, const char* inWhat) const;

    // One of inNames, by position.
    template <class T, std::size_t N>
    T Choice(const std::pair<const char*, T> (&inNames)[N], const char* inWhat) const
    {
        const std::string name = String(inWhat);
        std::vector<const char*> known;
        for (const auto& [text, value] : inNames)
        {
            if (name == text)
            {
                return value;
            }
            known.push_back(text);
        }
        Fail(std::string("unknown ") + inWhat + " '" + name + "'" + KnownValues(known));
    }

private:
    // " (known: 'mono', 'stereo', '5.1' or '16')".
    static std::string KnownValues(const std::vector<const char*>& inKnown);

    const Json& mValue;
    std::string mPointer;
    const std::string& mFile;
};

} // namespace VL::Host
