#pragma once

namespace Tessel
{

/// Render quality passed to the resampler and time-scaler factories.
enum RenderQuality : int
{
    kRenderQuality_Invalid = 0,
    kRenderQuality_Draft = 1,
    kRenderQuality_Low = 2,
    kRenderQuality_Medium = 3,
    kRenderQuality_High = 4,
    kRenderQuality_Max = 5
};

} // namespace Tessel
