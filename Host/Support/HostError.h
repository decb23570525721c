#pragma once

#include <string>
#include <utility>

namespace VL::Host
{

// What went wrong and where: "unknown effect 'reverb'" at
// "/sequences/0/tracks/1/effects/0/type". A program prints it as one line,
// "what, where".
struct HostError
{
    std::string mWhat;
    std::string mWhere;

    // "what, where" as one line. Both may quote names from a project, which
    // may hold any character: a control character is written as JSON writes
    // it in a string ("\n", "\u0000"), so that a NUL cannot end the line
    // before the place, a newline cannot break it and an escape cannot reach
    // the terminal.
    std::string ToString() const;
};

// A value or the error that stood in its way; errors travel as values up to
// the program's main.
template <class T>
class Outcome
{
public:
    Outcome(T inValue) : mValue(std::move(inValue)), mHasValue(true) {}
    Outcome(HostError inError) : mError(std::move(inError)), mHasValue(false) {}

    explicit operator bool() const { return mHasValue; }
    T& operator*() { return mValue; }
    const T& operator*() const { return mValue; }
    T* operator->() { return &mValue; }
    const T* operator->() const { return &mValue; }
    const HostError& GetError() const { return mError; }

private:
    T mValue{};
    HostError mError;
    bool mHasValue;
};

} // namespace VL::Host
