// Names of the files of one indexing run, derived from the input file name.
//
// The stem is the name without leading and trailing blanks, less its last four characters
// (the ".idx" the reader demands). A name with a folder puts the results, log and periodogram
// files into that folder; "LePage.inp" always lies in the current folder.
#pragma once

#include <string>

namespace tessal {

std::string Trimmed(const std::string& text);
std::string Stem(const std::string& name);
std::string ResultsFileName(const std::string& name);      // stem + "_idx.res"
std::string LogFileName(const std::string& name);          // stem + "_idx.log"
std::string PeriodogramFileName(const std::string& name);  // stem + "_periodogram.res"
std::string LePageFileName();                              // "LePage.inp"

}  // namespace tessal
