/*
 * Maps each tone to its colour token and banner symbol name, and each finding severity to a tone;
 * the neutral tone leaves each switch for a fallback.
 */
#include "kit/tone.hpp"

namespace qv {

const Tokens::AdaptiveColor& toneColor(Tone tone) {
  switch (tone) {
    case Tone::accent: return Tokens::Colors::accent;
    case Tone::success: return Tokens::Colors::success;
    case Tone::warning: return Tokens::Colors::warning;
    case Tone::danger: return Tokens::Colors::danger;
    case Tone::neutral: break;
  }
  // The neutral tone, and any value outside the enum, takes the secondary text colour.
  return Tokens::Colors::secondaryText;
}

std::string_view bannerSymbol(Tone tone) {
  switch (tone) {
    case Tone::accent: return "info.circle.fill";
    case Tone::success: return "checkmark.circle.fill";
    case Tone::warning: return "exclamationmark.triangle.fill";
    case Tone::danger: return "xmark.octagon.fill";
    case Tone::neutral: break;
  }
  // Neutral banners show a plain circle.
  return "circle";
}

Tone findingTone(Finding::Severity severity) {
  switch (severity) {
    case Finding::Severity::note: return Tone::accent;
    case Finding::Severity::warning: return Tone::warning;
    case Finding::Severity::error: return Tone::danger;
  }
  // A severity outside the three takes accent, as a note does.
  return Tone::accent;
}

}  // namespace qv
