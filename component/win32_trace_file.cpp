#include "component/win32_trace_file.h"

namespace tarnix {

const char kTracePath[] = "C:\\Fadd.txt";

bool Win32TraceFile::Open() {
  Close();
  // Share mode 0: while one fit has the file open, every other open fails (and, failing,
  // truncates nothing). CREATE_ALWAYS empties the file, so no older tail survives.
  file_ = CreateFileA(path_, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  return file_ != INVALID_HANDLE_VALUE;
}

bool Win32TraceFile::Write(const char* data, std::size_t size) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  while (size > 0) {
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file_, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

void Win32TraceFile::Close() {
  if (file_ != INVALID_HANDLE_VALUE) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
}

}  // namespace tarnix
