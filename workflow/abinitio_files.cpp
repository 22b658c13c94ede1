/*
 * Writes the text files that pass pattern data and cells to external indexing programs, and turns
 * their listings back into a cell with an orientation. A candidate's cell line is picked from a
 * job file and wrapped into a new job, whose listing gives a transformation and a conventional
 * cell. These are combined with a direct basis read from the results to give Euler angles.
 * Functions that take a reader by value scan their own copy, so the caller's position stays put.
 * Missing blocks come back as nullopt, while a damaged basis throws.
 */
#include "workflow/abinitio_files.h"

#include "common/number_text.h"

#include <cmath>

namespace mirvo::workflow {
namespace {

// An integer as the main program prints it: a blank (or "-") for the sign, the digits, a blank.
std::string IntegerText(long value) { return (value < 0 ? "" : " ") + std::to_string(value) + " "; }

// Strips blanks and tabs only. Text made of nothing else gives an empty string.
std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Characters first .. first + width - 1 (1-based) of item, as far as they exist.
std::string Field(const std::string& item, std::size_t first, std::size_t width) {
  // Without this test substr would throw for a start beyond the end. A short item gives an empty
  // or shortened field instead. The start must be at least 1.
  if (item.size() < first) return {};
  return item.substr(first - 1, width);
}

// Reads items until one equals key when trimmed; false when the file or the limit ends first.
bool FindTrimmed(TextItemReader& reader, const std::string& key, int limit) {
  // On success the reader stands just after the key, and callers count their skips from there. A
  // read error counts as not found.
  try {
    for (int i = 0; i < limit; ++i)
      if (Trimmed(reader.ReadText()) == key) return true;
  } catch (const TextReadError&) {
  }
  return false;
}

// The starts are 1-based columns, and each field is seven characters wide.
core::LatticeParameters SevenColumnCell(const std::string& item, const std::size_t (&starts)[6], bool trim) {
  core::LatticeParameters cell{};
  for (int i = 0; i < 6; ++i) {
    const std::string field = Field(item, starts[i], 7);
    cell[i] = ValDot(trim ? Trimmed(field) : field);
  }
  return cell;
}

// Starts lie 8 apart for fields of 7, which leaves one unread column between neighbours: 21 to 27,
// then 29 to 35.
constexpr std::size_t kConventionalColumns[6] = {21, 29, 37, 45, 53, 61};

}  // namespace

std::string BasDatFvkText(double CameraLength, double Wavelength, double PixelSize,
                          const std::array<std::int32_t, 2>& PatternSize) {
  // W^2 + H^2 in integers, wide enough for any picture.
  const long long w = PatternSize[0], h = PatternSize[1];
  // For example, 800 by 600 pixels of 0.05 have a diagonal of 1000 pixels, so the result is 25.
  const double halfDiagonal = std::sqrt(static_cast<double>(w * w + h * h)) * PixelSize / 2;
  return DblToSciText(CameraLength) + "     0.0\r\n" + DblToSciText(Wavelength) + "\r\n" + DblToSciText(halfDiagonal) +
         "    0. 0. 0. 0. \r\n    3.0\r\n";
}

std::string KosselLnsText(std::span<const std::vector<CanvasPoint>> Lines, double PixelSize,
                          const std::array<std::int32_t, 2>& PatternSize, const std::array<double, 2>& PatternCenter) {
  // The line count comes first, then for each line its point count followed by one row per point.
  // A line without points still writes its 0.
  std::string text = "  " + IntegerText(static_cast<long>(Lines.size())) + "\r\n";
  // The points from the pattern centre: the x and y of their rays (the camera length plays no part).
  const DetectorGeometry geometry{PixelSize, 0, PatternCenter, PatternSize};
  for (const auto& line : Lines) {
    text += "     " + IntegerText(static_cast<long>(line.size())) + "\r\n";
    for (const CanvasPoint& p : line) {
      const la::Vec3 ray = PictureRay(p.X, p.Y, geometry);
      text += "         " + DblToSciText(ray[0]) + " " + DblToSciText(ray[1]) + "\r\n";
    }
  }
  return text;
}

// Works in two passes over copies of Job: the first counts complete blocks of five items, the
// second builds the captions from the third and fifth item of each. As only complete blocks are
// counted, the second pass stays within the text already read.
std::vector<std::string> CandidateCaptions(const TextItemReader& Job) {
  int count = 0;
  {
    TextItemReader r = Job;
    try {
      while (count < 10) {
        if (Trimmed(r.ReadText()) != "NOSCREEN") break;
        // A block cut short throws here, before the count goes up, so it is left out.
        r.SkipItems(4);
        ++count;
      }
    } catch (const TextReadError&) {
      // the end of the file ends the count
    }
  }
  std::vector<std::string> captions;
  TextItemReader r = Job;
  for (int l = 0; l < count; ++l) {
    r.SkipItems(2);
    const std::string cell = Trimmed(r.ReadText());
    r.SkipItems(1);
    const std::string last = Trimmed(r.ReadText());
    captions.push_back(cell + std::string(8, ' ') + last);
  }
  return captions;
}

// ChosenBasis counts from 1. Blocks are five items long with the cell line third, so basis 2 reads
// three, skips two and reads three more, ending on item 8.
std::optional<std::string> ChosenCellLine(TextItemReader Job, int ChosenBasis) {
  if (ChosenBasis < 1) return std::nullopt;
  try {
    std::string item;
    for (int block = 1; block <= ChosenBasis; ++block) {
      for (int i = 0; i < 3; ++i) item = Job.ReadText();
      // Nothing is skipped after the chosen block, so a file that ends right after its cell line
      // still gives a result.
      if (block < ChosenBasis) Job.SkipItems(2);
    }
    return Trimmed(item);
  } catch (const TextReadError&) {
    return std::nullopt;
  }
}

// Columns count from the first character of Item, so it must be trimmed as ChosenCellLine returns
// it. Leading blanks would shift every field. Columns 43 to 45 are not read.
core::LatticeParameters CellOfCellLine(const std::string& Item) {
  constexpr std::size_t starts[6] = {7, 19, 31, 46, 56, 66};
  constexpr std::size_t widths[6] = {12, 12, 12, 10, 10, 10};
  core::LatticeParameters cell{};
  for (int i = 0; i < 6; ++i) cell[i] = ValDot(Field(Item, starts[i], widths[i]));
  return cell;
}

// Produces the same five-line block, starting with NOSCREEN and with the cell third, that
// CandidateCaptions and ChosenCellLine walk through.
std::string LePageJobText(const std::string& CellLine) {
  return "  NOSCREEN\r\n  METR      0.3\r\n  " + CellLine + "\r\n  CALC\r\n  QUIT\r\n";
}

// The input cell comes first and the conventional cell second; ReadLePageListing relies on this
// order.
std::optional<std::array<std::string, 2>> ReadCellItems(TextItemReader Listing) {
  if (!FindTrimmed(Listing, kCellTableKey, 10000)) return std::nullopt;
  try {
    Listing.SkipItems(2);
    std::array<std::string, 2> items;
    items[0] = Listing.ReadText();
    items[1] = Listing.ReadText();
    return items;
  } catch (const TextReadError&) {
    return std::nullopt;
  }
}

core::LatticeParameters CellOfConventionalItem(const std::string& Item) {
  return SevenColumnCell(Item, kConventionalColumns, true);
}

// Each matrix row is read from columns 9 to 13, 14 to 18 and 19 to 23 of its item.
std::optional<LePageListing> ReadLePageListing(TextItemReader Listing) {
  LePageListing out;
  if (!FindTrimmed(Listing, kTransformationKey, 10000)) return std::nullopt;
  try {
    Listing.SkipItems(5);
    for (int i = 0; i < 3; ++i) {
      const std::string row = Listing.ReadText();
      for (int j = 0; j < 3; ++j) out.T[i][j] = ValDot(Trimmed(Field(row, 9 + 5 * j, 5)));
    }
  } catch (const TextReadError&) {
    return std::nullopt;
  }
  // The search goes on from behind the matrix, so a cell table that stands before the
  // transformation is not found.
  const auto items = ReadCellItems(Listing);
  if (!items) return std::nullopt;
  out.InputCellItem = (*items)[0];
  out.ConventionalCellItem = (*items)[1];
  out.Conventional = CellOfConventionalItem(out.ConventionalCellItem);
  return out;
}

// N counts from 1 and selects the N-th block headed by the key; the item limit starts afresh for
// each search. A block that is absent or cut off by the end of the file gives nullopt, while
// unreadable numbers throw IndexingFileError.
std::optional<core::Mat3> ReadDirectBasis(TextItemReader Results, int N) {
  if (N < 1) return std::nullopt;
  for (int k = 0; k < N; ++k)
    if (!FindTrimmed(Results, kDirectBasisKey, 100000)) return std::nullopt;
  const auto damaged = [&](const std::string& why) {
    throw IndexingFileError("'RLV_idx.res' is damaged (line " + std::to_string(Results.ItemLine()) + ": " + why + ")");
  };
  core::Mat3 D;
  try {
    Results.SkipItems(1);
    for (int i = 0; i < 3; ++i) {
      // 0 means that no component of this row has been read yet, so the first one is not compared.
      int line = 0;
      for (double& x : D[i]) {
        x = Results.ReadDouble();
        // The item rule reads a word, or a field of asterisks, as 0.
        if (!Results.LastItemWasNumber())
          damaged(Results.LastItemText().empty()
                      ? "a component of the direct basis is missing"
                      : "a component of the direct basis ('" + Results.LastItemText() + "') is not a number");
        // A row holds its three components: one lost would take the next row's first.
        if (line != 0 && Results.ItemLine() != line)
          damaged("row " + std::to_string(i + 1) + " of the direct basis does not hold three numbers");
        line = Results.ItemLine();
      }
    }
  } catch (const TextReadError& e) {
    if (e.IsEndOfFile()) return std::nullopt;
    damaged("a component of the direct basis (" + Results.LastItemText() + ") is out of range");
  }
  return D;
}

// The rows of D and A are the same three lattice vectors in two frames. Solving D * R = A gives R,
// which must be a rotation, possibly combined with an inversion. The result holds either a
// Solution or an Error.
SolutionOrError SolutionFromBasis(const core::Mat3& D, const core::LatticeParameters& Cell) {
  SolutionOrError out;
  core::Mat3 A;
  const core::CellStatus status = core::ParamToAbas(Cell, A);
  if (status != core::CellStatus::Ok) {
    out.Error = "the cell is no lattice: " + core::CellStatusMessage(status);
    return out;
  }
  // cos 90° is not 0 in floating point: components below 1e-12 of their vector's length are
  // that rounding and are shown and kept as 0.
  for (auto& row : A) {
    const double length = core::Norm(row);
    for (double& x : row)
      if (std::fabs(x) < 1e-12 * length) x = 0;
  }
  // D must span a volume comparable to its vectors: a zero or flat basis has no inverse.
  double scale = 1;
  for (const auto& row : D) scale *= core::Norm(row);
  const double det = core::Det3(D);
  // The conditions are negated so that NaN is rejected too. The limit is relative: vectors of
  // length 10 give a scale of 1000, so the determinant must exceed 0.001 in size.
  if (!(scale > 0) || !std::isfinite(det) || !(std::fabs(det) > 1e-6 * scale)) {
    out.Error = "the direct basis is zero or singular";
    return out;
  }
  const core::Mat3 R = core::MatMul(core::MatInverse3(D), A);
  // R times its transpose is the identity only if lengths and angles agree. The diagonal holds
  // squares: a cell 0.9% too long gives 1.018 and passes, one 1% too long gives 1.0201 and fails.
  const core::Mat3 check = core::MatMul(R, core::Transposed(R));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!(std::fabs(check[i][j] - (i == j ? 1.0 : 0.0)) <= 0.02)) {
        out.Error = "the direct basis and the cell describe different lattices";
        return out;
      }
  const double s = core::Det3(R) > 0 ? 1.0 : -1.0;  // a left-handed basis: the rotation of -D
  core::Mat3 G;
  // The transpose is taken because the vectors are rows in D * R = A, while G acts on columns.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) G[i][j] = s * R[j][i];
  double phi1 = 0, Phi = 0, phi2 = 0;
  core::MatrixToEuler(G, phi1, Phi, phi2);
  using la::kDegree;
  out.Solution = IndexingSolution{A, {phi1 / kDegree, Phi / kDegree, phi2 / kDegree}};
  return out;
}

// Each row of T combines the rows of D into one conventional vector, so T * D must match the
// conventional cell. The determinant of T is the volume ratio: 1 keeps the volume, 2 doubles it. A
// negative one would swap the handedness.
SolutionOrError SolutionFromConventional(const core::Mat3& D, const core::Mat3& T,
                                         const core::LatticeParameters& Conventional) {
  for (const auto& row : T)
    for (double x : row)
      if (!std::isfinite(x) || x != std::nearbyint(x))
        return {std::nullopt, "the transformation matrix is not integral"};
  if (!(core::Det3(T) >= 1)) return {std::nullopt, "the transformation matrix is zero or does not keep the handedness"};
  return SolutionFromBasis(core::MatMul(T, D), Conventional);
}

}  // namespace mirvo::workflow
