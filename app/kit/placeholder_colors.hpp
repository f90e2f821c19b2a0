#pragma once
// The placeholder of every text field of the application, in the kit's secondary text colour in
// either look. The desktop's palette draws placeholders in its text colour at half strength, which
// stands out from a white field by only 4:1 and is hard to read; the secondary text colour stands
// out from the field colour of each look by more than 4.5:1.

namespace qv {

// Has every line edit and text edit of the application, the ones made later included, draw its
// placeholder in the kit's colour from now on, following the look; once, after the application
// is made.
void usePlaceholderColors();

}  // namespace qv
