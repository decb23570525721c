#pragma once

#include <string_view>

namespace VL::Host
{

// A 5 x 7 pixel font of printable ASCII for the labels of pictures: glyphs
// 5 pixels wide and 7 high, set 6 apart. Other characters draw as '?'.
class PixelFont
{
public:
    static constexpr int kWidth = 5;
    static constexpr int kHeight = 7;
    static constexpr int kAdvance = 6;

    // Whether pixel (inX, inY) of inCharacter's glyph is set, (0, 0) its top
    // left.
    static bool IsSet(char inCharacter, int inX, int inY);
    static int GetTextWidth(std::string_view inText)
    {
        return inText.empty() ? 0 : static_cast<int>(inText.size()) * kAdvance - 1;
    }
    // Calls inPut(x, y) for every set pixel of inText with its top left at
    // (inX, inY).
    template <class Put>
    static void Draw(std::string_view inText, int inX, int inY, Put&& inPut)
    {
        for (const char character : inText)
        {
            for (int y = 0; y < kHeight; ++y)
            {
                for (int x = 0; x < kWidth; ++x)
                {
                    if (IsSet(character, x, y))
                    {
                        inPut(inX + x, inY + y);
                    }
                }
            }
            inX += kAdvance;
        }
    }
};

} // namespace VL::Host
