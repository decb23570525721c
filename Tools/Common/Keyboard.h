#pragma once

#include <optional>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Single keys from a terminal on stdin, without Enter and without echo, for
// as long as it lives; the terminal gets its settings back at the end.
// Inactive (no keys) when stdin is not a terminal.
class Keyboard
{
public:
    Keyboard()
    {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &mSaved) == 0)
        {
            termios raw = mSaved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            mActive = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
    }
    ~Keyboard()
    {
        if (mActive)
        {
            tcsetattr(STDIN_FILENO, TCSANOW, &mSaved);
        }
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool IsActive() const { return mActive; }

    // A key pressed, waiting at most inTimeoutMs for one; without keys, just
    // the wait.
    std::optional<char> Next(int inTimeoutMs)
    {
        if (!mActive)
        {
            poll(nullptr, 0, inTimeoutMs);
            return std::nullopt;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        char key = 0;
        if (poll(&input, 1, inTimeoutMs) > 0 && read(STDIN_FILENO, &key, 1) == 1)
        {
            return key;
        }
        return std::nullopt;
    }

private:
    termios mSaved{};
    bool mActive = false;
};
