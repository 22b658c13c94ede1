/*
 * Runs programs of one folder, pauses with live windows, plays numbered sounds and splits text.
 * Each child start goes through Run, which checks the name, fills the request and hands it to the
 * platform services; the public methods above it differ in time limit and in how they report
 * failure. Pumped runs and Pause share the counter waitDepth_, which EndWait lowers again, so
 * nested waits announce their end once, at the outermost. The free functions at the end keep no
 * state.
 */
#include "model/module_shell.h"

#include <chrono>
#include <thread>

namespace mirvo {

ModuleShell::ModuleShell(PlatformServices& services, std::string programFolder)
    : services_(services), programFolder_(std::move(programFolder)) {
  // ProgramPath and PlaySoundNo append names directly, so the separator must be there. An empty
  // folder stays empty instead of turning into "/", the root.
  if (!programFolder_.empty() && programFolder_.back() != '/') programFolder_ += '/';
}

std::string ModuleShell::ProgramPath(const std::string& program) const {
  std::string name = program;
  // Dropped before the checks below, so "...exe", which shrinks to "..", is still refused. A bare
  // ".exe" is too short to be cut.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos) {
    throw ProcessError("The program '" + program + "' is not a program of the MirvoCalc folder.");
  }
  return programFolder_ + name;
}

ProcessResult ModuleShell::Run(const std::string& program, const std::vector<std::string>& arguments, int windowStyle,
                               bool pumpEvents, int timeLimitMs) {
  ProcessRequest request;
  request.program = ProgramPath(program);
  request.arguments = arguments;
  request.workingFolder = programFolder_;
  request.windowStyle = windowStyle;
  request.pumpEvents = pumpEvents;
  request.timeLimitMs = timeLimitMs;
  if (pumpEvents) request.abandon = [this] { return Abandoned(); };
  // Counted before the child starts, so handlers run by its events already see a depth above 0.
  if (pumpEvents) ++waitDepth_;
  ProcessResult result;
  try {
    result = services_.RunProcess(request);
  } catch (...) {
    // A throwing service must lower the depth too, or it would never return to 0 and waitsEnded_
    // would stay silent.
    if (pumpEvents) EndWait();
    throw;
  }
  if (pumpEvents) EndWait();
  return result;
}

void ModuleShell::EndWait() {
  --waitDepth_;
  if (waitDepth_ == 0 && waitsEnded_) waitsEnded_();
}

ProcessResult ModuleShell::ShellAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                        int windowStyle, bool pumpEvents) {
  ProcessResult result = Run(program, arguments, windowStyle, pumpEvents, timeLimitMs_);
  // Only a failed start throws here; a timeout, crash or abandoned run goes back to the caller in
  // the outcome.
  if (result.outcome == ProcessOutcome::FailedToStart) throw ProcessError(result.message);
  return result;
}

void ModuleShell::RunChecked(const std::string& program, const std::vector<std::string>& arguments, int windowStyle,
                             bool pumpEvents) {
  const ProcessResult result = ShellAndWait(program, arguments, windowStyle, pumpEvents);
  if (!result.Succeeded()) throw ProcessError(result.message);
}

int ModuleShell::RunAndGetExitCode(const std::string& program, const std::vector<std::string>& arguments,
                                   int windowStyle) {
  if (windowStyle < 0 || windowStyle > 6) windowStyle = kWindowMinimisedNoActivate;
  ProcessResult result;
  try {
    result = Run(program, arguments, windowStyle, true, 0);
  } catch (const ProcessError&) {
    // A name refused by ProgramPath gives the same code as a failed start: -2147221504 + 53 =
    // -2147221451.
    return kStartErrorBase + kFileNotFoundError;
  }
  if (result.outcome == ProcessOutcome::FailedToStart) return kStartErrorBase + kFileNotFoundError;
  return result.exitCode;
}

void ModuleShell::Pause(int Milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  ++waitDepth_;
  // At least one pass; then until the clock has moved on by more than the pause. A short sleep
  // between passes keeps the loop from holding a whole core.
  for (;;) {
    services_.ProcessPendingEvents();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Elapsed time is cut to whole milliseconds and must exceed the pause, so Pause(50) ends at 51
    // ms or later. A negative pause ends after one pass.
    if (elapsed > Milliseconds || Abandoned()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EndWait();
}

void ModuleShell::PlaySoundNo(int N) {
  services_.PlaySoundFile(programFolder_ + "Sounds/sound" + std::to_string(N) + ".wav");
}

std::array<std::string, 2> SplitAtLast(const std::string& Text, const std::string& Delimiter) {
  // rfind would match an empty delimiter at the end and put the whole text in the folder part.
  if (Delimiter.empty()) return {"", Text};
  const std::size_t at = Text.rfind(Delimiter);
  if (at == std::string::npos) return {"", Text};
  return {Text.substr(0, at), Text.substr(at + Delimiter.size())};
}

std::array<std::string, 2> SplitPath(const std::string& Text) {
  // "C:\data/run.bmp" gives "C:\data" and "run.bmp"; a trailing separator gives an empty name.
  const std::size_t at = Text.find_last_of("/\\");
  if (at == std::string::npos) return {"", Text};
  return {Text.substr(0, at), Text.substr(at + 1)};
}

std::string ReverseText(const std::string& Text) {
  std::string reversed;
  reversed.reserve(Text.size());
  std::size_t end = Text.size();
  // Works from the end in whole characters: for the bytes 61 C3 A9 it appends C3 A9 first, then
  // 61. No step takes more than four bytes.
  while (end > 0) {
    std::size_t begin = end - 1;
    // Step back over UTF-8 continuation bytes to the lead byte of the character.
    while (begin > 0 && (static_cast<unsigned char>(Text[begin]) & 0xC0) == 0x80 &&
           (static_cast<unsigned char>(Text[begin - 1]) & 0x80) != 0 && end - begin < 4) {
      --begin;
    }
    const unsigned char lead = static_cast<unsigned char>(Text[begin]);
    if ((lead & 0xC0) != 0xC0 && begin != end - 1) begin = end - 1;  // not a valid sequence: one byte
    reversed.append(Text, begin, end - begin);
    end = begin;
  }
  return reversed;
}

}  // namespace mirvo
