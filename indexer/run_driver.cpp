/*
 * Takes a file name from the argument or the prompt, carries one indexing run through its steps
 * and turns the outcome into an exit status. INDEXING_MAIN gets the name and builds a fresh
 * IndexingRun, which RUN_INDEXING_STATUS hands to RUN_INDEXING. Settings, test volumes, solutions
 * and the log travel in that object, so the steps rely on what earlier ones left there and their
 * order matters. Exceptions end a run early; RUN_INDEXING_STATUS catches the expected kinds and
 * closes a log left open.
 */
#include "indexer/run_driver.h"

#include <istream>
#include <new>
#include <ostream>

#include "common/fortran_io_error.h"
#include "indexer/basis_search.h"
#include "indexer/idx_input.h"
#include "indexer/periodogram.h"
#include "indexer/records.h"
#include "indexer/result_files.h"
#include "indexer/run_files.h"

namespace tessal {

namespace {

// Strips leading blanks but not trailing ones and compares case-sensitively, so "  help" matches
// while "Help" is taken as a file name.
bool IsHelpWord(const std::string& arg) {
  const auto first = arg.find_first_not_of(' ');
  const std::string a = first == std::string::npos ? std::string() : arg.substr(first);
  return a == "-h" || a == "--help" || a == "-help" || a == "help" || a == "h";
}

void Pause(const CommandLine& cl, bool mayWait) {
  if (!mayWait || !cl.stdinIsTerminal) return;
  *cl.out << " Press Enter to continue.";
  cl.out->flush();
  std::string line;
  std::getline(*cl.in, line);
}

// The typed name is the whole line, trimmed (a folder with "/" stays part of it), however long;
// a name in a matching pair of apostrophes or quotation marks loses them.
std::string TypedName(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return {};
  // getline removes the LF of a CR LF line but leaves the CR, which would become part of the name.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  for (char& ch : line)
    if (ch == '\t') ch = ' ';
  line = Trimmed(line);
  // The length test keeps a lone quotation mark from counting as its own closing partner.
  if (line.size() >= 2 && (line.front() == '\'' || line.front() == '"') && line.back() == line.front())
    line = line.substr(1, line.size() - 2);
  return line;
}

}  // namespace

void RUN_INDEXING(IndexingRun& run, const std::string& name) {
  run.Started = std::chrono::steady_clock::now();
  const double cpu0 = run.clock.CpuSeconds();
  const double wall0 = run.clock.SecondsOfDay();
  SET_DEFAULTS(run);
  READ_IDX_FILE(run, name);
  INIT_SUBLATTICE_TABLES(run.sublattices);
  if (run.s.CreateLogFile > 0) OPEN_LOG_FILE(run, name);
  run.store.SolutionCount = 0;
  // Volumes given by the user take the place of the periodogram and go straight to sorting.
  if (!run.UserTestVolumesGiven) {
    SET_TEST_VOLUMES(run);
    COMPUTE_PERIODOGRAM(run, name);
  }
  SORT_TEST_VOLUMES(run);
  SEARCH_BASES(run);
  SAVE_RESULTS(run, name);
  if (run.s.SaveLePage > 0) WRITE_LEPAGE_INPUT(run);
  double wall = run.clock.SecondsOfDay() - wall0;
  // The time of day restarts at midnight: from 86390 to 10 the difference is -86380, and adding a
  // day gives 20 seconds.
  if (wall < 0) wall += 86400.0;
  const double cpu = run.clock.CpuSeconds() - cpu0;
  run.console.Line(" System time :               " + fio::FormatF(wall, 8, 3) + " seconds");
  run.console.Line(" CPU time    :               " + fio::FormatF(cpu, 8, 3) + " seconds");
  run.console.Line("");
  if (run.LogOpen()) {
    run.Log("");
    run.Log(rec::Free(std::string(49, '=')));
    run.Log(" System time :               " + fio::FormatF(wall, 13, 2) + " seconds");
    run.Log(" CPU time    :               " + fio::FormatF(cpu, 13, 2) + " seconds");
    // A failure thrown by this Close counts as an error of the run; after the reset
    // RUN_INDEXING_STATUS finds nothing left to close.
    run.log->Close();
    run.log.reset();
  }
}

int RUN_INDEXING_STATUS(IndexingRun& run, const std::string& name) {
  int status = 0;
  try {
    RUN_INDEXING(run, name);
  } catch (const StopRun& stop) {
    status = stop.status;
  } catch (const mirvo::fio::FortranIoError& e) {
    run.console.EndProgress();
    run.console.Line(rec::Free(std::string("Error: ") + e.what()));
    status = 1;
  } catch (const std::bad_alloc&) {
    run.console.EndProgress();
    run.console.Line(rec::Free("Error: Not enough memory for this search."));
    status = 1;
  }
  if (run.log) {
    // After an early stop the log is still open. A failure to close it is swallowed so that the
    // status already set stands.
    try {
      run.log->Close();
    } catch (const mirvo::fio::FortranIoError&) {
    }
    run.log.reset();
  }
  return status;
}

void BANNER(std::ostream& out) {
  out << "\n\n"
      << " Tessal (v. 1.0)\n"
      << " Ab-initio indexing of reciprocal-lattice vectors of a single crystal.\n\n";
}

int INDEXING_MAIN(const CommandLine& cl) {
  std::ostream& out = *cl.out;
  if (cl.args.size() >= 2) {
    out << " Error: Too many command line arguments.\n"
        << "        use    Tessal\n"
        << "        or     Tessal -h\n"
        << "        or     Tessal filename.idx\n";
    out.flush();
    return 1;
  }
  std::string name;
  const bool typed = cl.args.empty();
  if (typed) {
    BANNER(out);
    out << " Enter filename : ";
    out.flush();
    name = TypedName(*cl.in);
  } else {
    name = cl.args[0];  // taken whole, however long: a cut name may name another file
    if (IsHelpWord(name)) {
      out << "\n"
          << " This is a program for indexing of single crystal data.\n"
          << " The input file is described in the section \"Tessal's input file\" of MirvoCalc's README.md.\n"
          << "\n";
      out.flush();
      // Help may wait although an argument was given; Pause still requires a terminal.
      Pause(cl, true);
      return 0;
    }
  }
  IndexingRun run(out, cl.clock);
  const int status = RUN_INDEXING_STATUS(run, name);
  if (status != 0) Pause(cl, typed);
  return status;
}

}  // namespace tessal
