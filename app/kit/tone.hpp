#pragma once
// The five tones that badges, banners and marks share, each with its colour and banner symbol.

#include <string_view>

#include "kit/tokens.hpp"
#include "settings/finding.hpp"

namespace qv {

enum class Tone { neutral, accent, success, warning, danger };

const Tokens::AdaptiveColor& toneColor(Tone tone);
// The name of the symbol a banner of this tone shows (see kit/symbols.hpp).
std::string_view bannerSymbol(Tone tone);
// A finding's tone, in marks and banners alike: a note accent, a warning warning, an error danger.
Tone findingTone(Finding::Severity severity);

}  // namespace qv
