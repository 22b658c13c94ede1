/*
 * Runs one program to its end and reports the run as a ProcessResult. The request passes a path
 * check, the start, one of two kinds of wait and the reading of the exit status. A run that fails
 * at one of these steps returns through Failed, so only a normal end carries the program's own
 * exit code.
 */
#include "app/child_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace mirvo {
namespace {

constexpr int kSliceMs = 100;
constexpr int kStartWaitMs = 30000;

ProcessResult Failed(ProcessOutcome outcome, const std::string& message) {
  ProcessResult result;
  result.outcome = outcome;
  result.exitCode = -1;
  result.message = message;
  return result;
}

std::string ProgramName(const ProcessRequest& request) {
  return QFileInfo(QString::fromStdString(request.program)).fileName().toStdString();
}

}  // namespace

ProcessResult RunChildProcess(const ProcessRequest& request) {
  const QString program = QString::fromStdString(request.program);
  // A bare name such as "tool" is refused, because QProcess would look it up on the search path
  // and might start another program.
  if (program.isEmpty() || !QDir::isAbsolutePath(program)) {
    return Failed(ProcessOutcome::FailedToStart,
                  "The program '" + request.program + "' was not given with its full path and was not started.");
  }
  QStringList arguments;
  for (const auto& argument : request.arguments) arguments << QString::fromStdString(argument);

  QProcess child;
  child.setProgram(program);
  child.setArguments(arguments);
  if (!request.workingFolder.empty()) child.setWorkingDirectory(QString::fromStdString(request.workingFolder));
  // A console child that waits for Enter after an error must see end of input, not hang.
  child.setStandardInputFile(QProcess::nullDevice());
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QIODevice::ReadOnly);
  if (!child.waitForStarted(kStartWaitMs)) {
    return Failed(ProcessOutcome::FailedToStart, "The program '" + ProgramName(request) +
                                                     "' could not be started: " + child.errorString().toStdString());
  }

  QElapsedTimer clock;
  clock.start();
  // A limit of 0 or less means no limit. The clock starts after waitForStarted, so a slow start
  // does not use up the child's time.
  const auto overTime = [&] { return request.timeLimitMs > 0 && clock.elapsed() >= request.timeLimitMs; };
  // kill only asks for the end; the wait of at most 30 s lets the process go before the QProcess
  // is destroyed.
  const auto stop = [&child] {
    child.kill();
    child.waitForFinished(kStartWaitMs);
  };

  if (request.pumpEvents) {
    // waitForFinished also returns false for a child that has already ended, so the state is
    // checked too. With 100 ms slices, a limit of 250 ms is noticed after the third, at about 300
    // ms.
    while (child.state() != QProcess::NotRunning && !child.waitForFinished(kSliceMs)) {
      if (child.state() == QProcess::NotRunning) break;
      QCoreApplication::processEvents();
      // Asked after the events, since a handler run by them may change the answer, and before the
      // limit, so Abandoned wins when both apply.
      if (request.abandon && request.abandon()) {
        stop();
        return Failed(ProcessOutcome::Abandoned,
                      "The program '" + ProgramName(request) + "' was ended because MirvoCalc is closing.");
      }
      if (overTime()) {
        stop();
        return Failed(ProcessOutcome::TimedOut, "The program '" + ProgramName(request) + "' did not end within " +
                                                    std::to_string(request.timeLimitMs / 1000) + " s and was stopped.");
      }
    }
  } else {
    const int limit = request.timeLimitMs > 0 ? request.timeLimitMs : -1;
    if (!child.waitForFinished(limit) && child.state() != QProcess::NotRunning) {
      stop();
      return Failed(ProcessOutcome::TimedOut, "The program '" + ProgramName(request) + "' did not end within " +
                                                  std::to_string(request.timeLimitMs / 1000) + " s and was stopped.");
    }
  }

  if (child.exitStatus() == QProcess::CrashExit) {
    return Failed(ProcessOutcome::Crashed, "The program '" + ProgramName(request) + "' ended abnormally.");
  }
  ProcessResult result;
  result.outcome = ProcessOutcome::Finished;
  result.exitCode = child.exitCode();
  // A nonzero exit code still counts as Finished, so callers must look at exitCode as well as the
  // outcome.
  if (result.exitCode != 0) {
    result.message =
        "The program '" + ProgramName(request) + "' ended with exit code " + std::to_string(result.exitCode) + ".";
  }
  return result;
}

}  // namespace mirvo
