// The simulation matrices, CIELAB and CIEDE2000 in plain arithmetic.
#include "tests/support/ColourVision.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace colour {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

// Machado et al. 2009, severity 1.0, for linear RGB.
constexpr Matrix Protanopia{{{0.152286, 1.052583, -0.204868},
                             {0.114503, 0.786281, 0.099216},
                             {-0.003882, -0.048116, 1.051998}}};
// Each row adds up to 1 within a millionth (0.367322 + 0.860646 - 0.227968 = 1), so greys pass
// through the simulation unchanged.
constexpr Matrix Deuteranopia{{{0.367322, 0.860646, -0.227968},
                               {0.280085, 0.672501, 0.047413},
                               {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix Tritanopia{{{1.255528, -0.076749, -0.178779},
                             {-0.078411, 0.930809, 0.147602},
                             {0.004733, 0.691367, 0.303900}}};
// Linear sRGB to XYZ (IEC 61966-2-1) and the D65 white.
constexpr Matrix SrgbToXyz{{{0.4124564, 0.3575761, 0.1804375},
                            {0.2126729, 0.7151522, 0.0721750},
                            {0.0193339, 0.1191920, 0.9503041}}};
// These are the row sums of SrgbToXyz, so sRGB white divides out to 1 on each axis and gets L 100
// with a and b practically 0. Change the two together.
constexpr Vector White{0.95047, 1.0, 1.08883};

Vector times(const Matrix& m, const Vector& v) {
  Vector out{};
  for (size_t i = 0; i < 3; ++i)
    out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return out;
}

// Undoes the sRGB transfer curve, giving 0 to 1. Channel 10 (0.0392) still takes the straight
// part, channel 11 (0.0431) the power.
double linear(uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Vector linearRgb(Srgb colour) { return {linear(colour.r), linear(colour.g), linear(colour.b)}; }

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

const char* visionName(Vision vision) {
  switch (vision) {
    case Vision::Normal:
      return "normal";
    case Vision::Protanopia:
      return "protanopia";
    case Vision::Deuteranopia:
      return "deuteranopia";
    case Vision::Tritanopia:
      return "tritanopia";
  }
  // Reached only by a value outside the enum; without a default the compiler can warn about a
  // Vision that has no name.
  return "?";
}

Lab labOf(Srgb colour, Vision vision) {
  Vector rgb = linearRgb(colour);
  if (vision != Vision::Normal) {
    // The last arm takes whatever is left, so a new Vision needs its own arm here or it is
    // simulated as tritanopia.
    const Matrix& m = vision == Vision::Protanopia     ? Protanopia
                      : vision == Vision::Deuteranopia ? Deuteranopia
                                                       : Tritanopia;
    // The product can leave 0 to 1: full green under Protanopia becomes (1.052583, 0.786281,
    // -0.048116).
    rgb = times(m, rgb);
    // What falls outside the display's gamut is shown at its edge.
    for (double& c : rgb)
      c = std::clamp(c, 0.0, 1.0);
  }
  const Vector xyz = times(SrgbToXyz, rgb);
  // A cube root, with a straight line near black where the root is too steep. Both give 6/29 at
  // epsilon, so the curve has no jump.
  auto f = [](double t) {
    constexpr double epsilon = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > epsilon ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
  };
  const double fx = f(xyz[0] / White[0]);
  const double fy = f(xyz[1] / White[1]);
  const double fz = f(xyz[2] / White[2]);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double deltaE00(const Lab& first, const Lab& second) {
  const double c1 = std::hypot(first.a, first.b);
  const double c2 = std::hypot(second.a, second.b);
  const double cMean7 = std::pow((c1 + c2) / 2.0, 7.0);
  // Stretches a for colours near grey: g is 0.5 at chroma 0, about 0.146 at a mean chroma of 25,
  // and nears 0 for vivid colours.
  const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7.0))));
  const double a1 = (1.0 + g) * first.a;
  const double a2 = (1.0 + g) * second.a;
  const double c1p = std::hypot(a1, first.b);
  const double c2p = std::hypot(a2, second.b);
  auto hue = [](double b, double a) {
    // A grey has no hue; 0 is used by convention, also where a is -0.0 and atan2 would give 180
    // degrees.
    if (a == 0.0 && b == 0.0)
      return 0.0;
    const double h = degrees(std::atan2(b, a));
    return h < 0.0 ? h + 360.0 : h;
  };
  const double h1p = hue(first.b, a1);
  const double h2p = hue(second.b, a2);

  const double dL = second.l - first.l;
  const double dC = c2p - c1p;
  double dh = 0.0;
  if (c1p * c2p != 0.0) {
    // Takes the short way round the circle: from 350 to 10 degrees is -340, which becomes 20.
    dh = h2p - h1p;
    if (dh > 180.0)
      dh -= 360.0;
    else if (dh < -180.0)
      dh += 360.0;
  }
  const double dH = 2.0 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2.0));

  const double lMean = (first.l + second.l) / 2.0;
  const double cpMean = (c1p + c2p) / 2.0;
  // With a grey on either side its hue is 0, so the sum is simply the other colour's hue.
  double hMean = h1p + h2p;
  if (c1p * c2p != 0.0) {
    hMean = (h1p + h2p) / 2.0;
    // More than 180 degrees apart, the plain mean lies on the wrong side: 350 and 30 give 190,
    // turned to 10.
    if (std::abs(h1p - h2p) > 180.0)
      hMean += h1p + h2p < 360.0 ? 180.0 : -180.0;
  }
  const double t =
      1.0 - 0.17 * std::cos(radians(hMean - 30.0)) + 0.24 * std::cos(radians(2.0 * hMean)) +
      0.32 * std::cos(radians(3.0 * hMean + 6.0)) - 0.20 * std::cos(radians(4.0 * hMean - 63.0));
  const double dTheta = 30.0 * std::exp(-std::pow((hMean - 275.0) / 25.0, 2.0));
  const double cpMean7 = std::pow(cpMean, 7.0);
  const double rC = 2.0 * std::sqrt(cpMean7 / (cpMean7 + std::pow(25.0, 7.0)));
  const double sL =
      1.0 + 0.015 * std::pow(lMean - 50.0, 2.0) / std::sqrt(20.0 + std::pow(lMean - 50.0, 2.0));
  const double sC = 1.0 + 0.045 * cpMean;
  const double sH = 1.0 + 0.015 * cpMean * t;
  // Couples chroma and hue differences for blues, strongest at a mean hue of 275. Its size stays
  // below 2, so the sum under the root below cannot turn truly negative.
  const double rT = -std::sin(radians(2.0 * dTheta)) * rC;
  const double l = dL / sL, c = dC / sC, h = dH / sH;
  return std::sqrt(l * l + c * c + h * h + rT * c * h);
}

double deltaE00(Srgb first, Srgb second, Vision vision) {
  return deltaE00(labOf(first, vision), labOf(second, vision));
}

double relativeLuminance(Srgb colour) {
  const Vector rgb = linearRgb(colour);
  return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

// The order of the colours does not matter. Black and white give 1.05 / 0.05 = 21, equal colours
// 1.
double contrastRatio(Srgb first, Srgb second) {
  const double l1 = relativeLuminance(first);
  const double l2 = relativeLuminance(second);
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

}  // namespace colour
