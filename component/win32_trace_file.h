// The DLL's trace file: "C:\Fadd.txt", opened without sharing so that two traces never
// interleave, and replaced whole by every new trace (overwritten from the start, then cut
// at its end on Close).
#pragma once

#include <windows.h>

#include "engine/trace_file.h"

namespace tarnix {

extern const char kTracePath[];

class Win32TraceFile : public TraceFile {
 public:
  explicit Win32TraceFile(const char* path = kTracePath) : path_(path) {}
  ~Win32TraceFile() override { Close(); }
  bool Open() override;
  bool Write(const char* data, std::size_t size) override;
  void Close() override;
  TaskThreads& FormattingThreads() override;

 private:
  const char* path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace tarnix
