// Result files of the indexing program: the results file (stem + "_idx.res"), the log header
// (stem + "_idx.log") and the LePage job file "LePage.inp".
//
// The n-th direct-basis block of the results file and the n-th LePage job describe the n-th
// entry of the solution store in its final order. Files are written with CR LF.
#pragma once

#include <string>

#include "common/record_file.h"
#include "indexer/indexing_run.h"

namespace tessal {

// Cell parameters of a direct basis: lengths, angles alpha (a2, a3), beta (a1, a3), gamma
// (a1, a2) in degrees, and the volume.
struct CellParameters {
  double a, b, c, alpha, beta, gamma, volume;
};
CellParameters CELL_PARAMETERS(const Mat3& B);

void SAVE_RESULTS(IndexingRun& run, const std::string& name);
void OPEN_LOG_FILE(IndexingRun& run, const std::string& name);
void WRITE_PARAMETERS(IndexingRun& run, mirvo::fio::RecordFile& file, bool resultsFile);
void WRITE_SOLUTIONS(IndexingRun& run, mirvo::fio::RecordFile& file, int flag);
// Writes the cell parameters and volume of basis B as the results file lists them for a
// solution, and returns them.
CellParameters WRITE_PRIMITIVE_CELL(mirvo::fio::RecordFile& file, const Mat3& B);
void WRITE_RELATIONSHIPS(IndexingRun& run, mirvo::fio::RecordFile& file);
void WRITE_LEPAGE_INPUT(IndexingRun& run);

}  // namespace tessal
