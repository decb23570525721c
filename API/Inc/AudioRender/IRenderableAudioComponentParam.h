#pragma once

// Declared with parameter automation; forward-declared here so the generator
// interfaces can name it.
namespace VL
{
class IRenderableAudioComponentParam;
}
