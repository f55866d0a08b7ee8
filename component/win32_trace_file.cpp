#include "component/win32_trace_file.h"

namespace tarnix {

const wchar_t kDefaultTracePath[] = L"C:\\Fadd.txt";

namespace {

// Attributes that a replaced trace keeps from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE CreateTrace(Win32TraceFile::CreateFileFunction create, const std::wstring& path,
                   DWORD attributes) {
  // Share mode 0: while one fit has the file open, every other open fails (and, failing,
  // truncates nothing). CREATE_ALWAYS empties the file, so no older tail survives.
  return create(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes,
                nullptr);
}

}  // namespace

bool Win32TraceFile::Open() {
  Close();
  file_ = CreateTrace(create_, path_, FILE_ATTRIBUTE_NORMAL);
  if (file_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    // The platform refuses to replace a hidden or system file with a normal one; such a
    // file is replaced as what it is. A read-only file or a folder stays refused.
    const DWORD existing = GetFileAttributesW(path_.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES &&
        (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 &&
        (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0) {
      file_ = CreateTrace(create_, path_, existing & kKeptAttributes);
    }
  }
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
