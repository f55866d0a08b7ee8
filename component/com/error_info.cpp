#include "component/com/error_info.h"

#include <cstdio>
#include <cstring>

#include "component/com/com_ptr.h"

namespace tarnix {

namespace {

// The innermost ErrorReportingCall of the thread: the call that an error object set now
// belongs to (a call nested inside another reports for itself).
thread_local ErrorReportingCall* t_call = nullptr;

}  // namespace

HRESULT ReportError(HRESULT failure, REFIID iid, const wchar_t* source,
                    const std::wstring& description) noexcept {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.GetAddressOf())) || !create) return failure;
  create->SetGUID(iid);
  create->SetSource(const_cast<LPOLESTR>(source));
  create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info.GetAddressOf()))) &&
      info) {
    if (SUCCEEDED(SetErrorInfo(0, info.Get())) && t_call != nullptr) t_call->reported_ = true;
  }
  return failure;
}

void ClearErrorObject() noexcept { SetErrorInfo(0, nullptr); }

void ReportInValue(REFIID iid, const wchar_t* source, const std::wstring& description) noexcept {
  ReportError(S_OK, iid, source, description);
  if (t_call != nullptr) t_call->reportedInValue_ = true;
}

ErrorReportingCall::ErrorReportingCall(REFIID iid, const wchar_t* source,
                                       const wchar_t* method) noexcept
    : iid_(iid), source_(source), method_(method), outer_(t_call) {
  ClearErrorObject();
  t_call = this;
}

ErrorReportingCall::~ErrorReportingCall() { t_call = outer_; }

HRESULT ErrorReportingCall::Finish(HRESULT result) noexcept {
  if (SUCCEEDED(result)) {
    if (!reportedInValue_) ClearErrorObject();
  } else if (!reported_) {
    try {
      ReportError(result, iid_, source_,
                  std::wstring(method_) + L": the call failed with " + HresultText(result) + L".");
    } catch (...) {
      // No memory for the text: the failure goes out without an error object.
    }
  }
  return result;
}

bool TakeErrorObject(HRESULT failure, EXCEPINFO* info) noexcept {
  ComPtr<IErrorInfo> error;
  if (GetErrorInfo(0, error.GetAddressOf()) != S_OK || !error) return false;
  std::memset(info, 0, sizeof(*info));
  info->scode = failure;
  error->GetSource(&info->bstrSource);
  error->GetDescription(&info->bstrDescription);
  error->GetHelpFile(&info->bstrHelpFile);
  error->GetHelpContext(&info->dwHelpContext);
  return true;
}

std::wstring HresultText(HRESULT hr) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

}  // namespace tarnix
