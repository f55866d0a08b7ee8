// IDispatch::Invoke driven by a method's FUNCDESC, for what script hosts pass.
//
// Script hosts pass every variable as VT_BYREF|VT_VARIANT, fixed arrays as
// VT_BYREF|VT_ARRAY|VT_VARIANT behind it and dynamic arrays as VT_ARRAY|VT_VARIANT. The
// arguments are rewritten from the FUNCDESC of the method before its table slot is called:
//
// - a safe-array-by-reference parameter gets the caller's own SAFEARRAY* slot, whatever
//   the array's element type, so the method's stores land in the caller's array;
// - a by-reference scalar gets the caller's own storage when the variable already holds
//   the declared type, otherwise a coerced copy that is written back into the variable
//   after the call when the parameter is an out-parameter;
// - a by-value parameter gets the argument coerced to the declared type;
// - an out-and-return-value parameter is supplied here and lands in the result.
//
// A wrong argument count gives DISP_E_BADPARAMCOUNT; a left-out argument gives
// DISP_E_PARAMNOTOPTIONAL and one that cannot be made into its parameter DISP_E_TYPEMISMATCH
// (or the coercion's own error), with its position in rgvarg in *argErr; the method is
// not called then. A failing HRESULT of the method is
// returned as DISP_E_EXCEPTION with the HRESULT in excepInfo->scode, or returned as it is
// when the caller gave no EXCEPINFO.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace tarnix {

// `info` describes the table of `instance` (a TKIND_INTERFACE type information).
HRESULT InvokeFromTypeInfo(void* instance, ITypeInfo* info, DISPID id, WORD flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                           UINT* argErr);

}  // namespace tarnix
