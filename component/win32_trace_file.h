// The DLL's trace file, opened without sharing so that two traces never interleave, and
// replaced whole by every new trace (overwritten from the start, then cut at its end on
// Close). Where it lies is a setting (trace_location.h); by default "C:\Fadd.txt".
#pragma once

#include <windows.h>

#include <string>

#include "engine/trace_file.h"

namespace tarnix {

extern const wchar_t kDefaultTracePath[];

class Win32TraceFile : public TraceFile {
 public:
  // The platform's file creation; a test may hand in a stand-in of its own.
  using CreateFileFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                             DWORD, HANDLE);

  explicit Win32TraceFile(std::wstring path = kDefaultTracePath,
                          CreateFileFunction create = &CreateFileW)
      : path_(std::move(path)), create_(create) {}
  ~Win32TraceFile() override { Close(); }
  bool Open() override;
  bool Write(const char* data, std::size_t size) override;
  void Close() override;
  TaskThreads& FormattingThreads() override;

 private:
  std::wstring path_;
  CreateFileFunction create_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace tarnix
