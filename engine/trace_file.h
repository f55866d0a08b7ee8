// Where a traced fit writes its trace: a platform seam. The DLL writes "C:\Fadd.txt"
// through an exclusive Win32 open; the host build writes any path through stdio.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

#include "task_threads.h"

namespace tarnix {

class TraceFile {
 public:
  virtual ~TraceFile() = default;
  // Opens the file for a new trace that replaces any old content whole. False when the
  // file cannot be opened (held by another fit, no rights, a bad location).
  virtual bool Open() = 0;
  // Appends bytes at the current end; false when the write failed.
  virtual bool Write(const char* data, std::size_t size) = 0;
  virtual void Close() = 0;
  // The threads that format and write a long trace (the writes come from one of them, one
  // at a time).
  virtual TaskThreads& FormattingThreads() { return ThreadPerTask(); }
};

// Plain stdio trace file for portable builds and tests.
class StdioTraceFile : public TraceFile {
 public:
  explicit StdioTraceFile(std::string path) : path_(std::move(path)) {}
  ~StdioTraceFile() override { Close(); }
  bool Open() override;
  bool Write(const char* data, std::size_t size) override;
  void Close() override;

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace tarnix
