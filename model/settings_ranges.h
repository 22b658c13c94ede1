// The ranges of the Settings dialog's numeric boxes and the limits of its lists: one rule shared
// by the dialog, which clamps or restores a value that breaks it, and the project reader, which
// refuses a file holding such a value.
//
// Ranges are tested on the value as typed (or read), before it is converted to its field's type.
#pragma once

#include <string>

namespace mirvo {

enum class DisplayFormat { S, D, I };
enum class FieldType { Double, Single, Int32, Int16 };

// What a box does with a value outside its range.
enum class RangeRule {
  None,      // every number is accepted
  Clamp,     // replaced by the bound it passed
  AbsClamp,  // |v| above the bound: replaced by the bound with the sign of v
  Positive,  // low <= v <= high with low above 0; otherwise the working value is restored (as D)
  Restore,   // low <= v <= high; otherwise the working value is restored (as D)
  BeepOnly,  // the occupancy: a beep, and the value is stored all the same
};

struct BoxRule {
  const char* box;       // the text box's name
  DisplayFormat format;  // how the working value is shown, and restored on bad text
  FieldType type;
  RangeRule range = RangeRule::None;
  double low = 0;
  double high = 0;
  double fallback = 0;  // the value shown when the value to restore is itself invalid
};

// The rules of the boxes, by box name ("txtWavelength", "txtEulerAngles", ...; the three
// "txtLatticeV_" rows share one); nullptr for an unknown name.
const BoxRule* FindBoxRule(const std::string& Box);

// Whether V lies outside the box's range (NaN does). A BeepOnly range is broken too, although
// the dialog then stores the value all the same.
bool BreaksRange(const BoxRule& Rule, double V);

// The option buttons of the indexing strategy, "A" ... "D" (IndexingStrategy 0 ... 3).
inline constexpr int kIndexingStrategyCount = 4;

// The colour chooser gives R + 256 G + 65536 B, each part 0 ... 255.
inline constexpr int kLargestColour = 0xFFFFFF;

}  // namespace mirvo
