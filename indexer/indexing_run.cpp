/*
 * Carries the run's console output, process clock and optional log. Console sends ordinary records
 * straight to the stream or, between Hold and Release, collects them, while progress records
 * rewrite one shared line. Line does not clear an open progress line, so EndProgress has to come
 * first or the record lands on it.
 */
#include "indexer/indexing_run.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <ostream>

namespace tessal {

void Console::Line(const std::string& record) {
  if (holding_) {
    held_.push_back(record);
    return;
  }
  out_ << record << '\n';
  out_.flush();
}

// Nothing is printed here: the held records pass to the caller, and the move leaves held_ empty
// for the next Hold.
std::vector<std::string> Console::Release() {
  holding_ = false;
  return std::move(held_);
}

void Console::Progress(const std::string& record) {
  // A shorter record leaves no characters of a longer one behind.
  out_ << '\r' << record;
  if (record.size() < progressWidth_) out_ << std::string(progressWidth_ - record.size(), ' ');
  out_.flush();
  // The width only grows, so EndProgress blanks the longest progress record shown so far.
  progressWidth_ = std::max(progressWidth_, record.size());
  progressOpen_ = true;
}

void Console::EndProgress() {
  if (!progressOpen_) return;
  out_ << '\r' << std::string(std::max<std::size_t>(61, progressWidth_), ' ') << '\r';
  out_.flush();
  progressOpen_ = false;
}

void Console::Prompt(const std::string& text) {
  out_ << text;
  out_.flush();
}

Clock SystemClock() {
  Clock c;
  c.CpuSeconds = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  // Local 01:02:03.250 gives 3600 + 120 + 3 + 0.25 = 3723.25; the value falls back to 0 at
  // midnight.
  c.SecondsOfDay = [] {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ms / 1000.0;
  };
  c.LocalTime = [](int& y, int& mo, int& d, int& h, int& mi, double& s) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // tm counts years from 1900 and months from 0.
    y = local.tm_year + 1900;
    mo = local.tm_mon + 1;
    d = local.tm_mday;
    h = local.tm_hour;
    mi = local.tm_min;
    s = local.tm_sec + ms / 1000.0;
  };
  return c;
}

IndexingRun::IndexingRun(std::ostream& out, Clock c) : console(out), clock(std::move(c)) {}

double IndexingRun::ElapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
}

void IndexingRun::Log(const std::string& record) {
  if (log) log->Write(record);
}

}  // namespace tessal
