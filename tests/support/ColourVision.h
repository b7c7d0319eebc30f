// Colour differences as people with and without a colour-vision deficiency see
// them: the Machado, Oliveira and Fernandes (2009) simulation of protanopia,
// deuteranopia and tritanopia (severity 1, applied in linear sRGB), CIELAB (D65)
// and the CIEDE2000 difference (Sharma, Wu and Dalal 2005), and the WCAG 2
// contrast ratio. Small enough to keep here rather than bring in a colour library.
#pragma once

#include <array>
#include <cstdint>

namespace colour {

struct Srgb {
  uint8_t r, g, b;
};

struct Lab {
  double l, a, b;
};

enum class Vision : uint8_t { Normal, Protanopia, Deuteranopia, Tritanopia };
inline constexpr std::array<Vision, 4> AllVisions{Vision::Normal, Vision::Protanopia,
                                                  Vision::Deuteranopia, Vision::Tritanopia};
const char* visionName(Vision vision);

// The colour as seen with the vision, in CIELAB.
Lab labOf(Srgb colour, Vision vision = Vision::Normal);
double deltaE00(const Lab& first, const Lab& second);
double deltaE00(Srgb first, Srgb second, Vision vision);

// WCAG 2 relative luminance and contrast ratio (1 to 21).
double relativeLuminance(Srgb colour);
double contrastRatio(Srgb first, Srgb second);

}  // namespace colour
