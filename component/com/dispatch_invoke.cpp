#include "component/com/dispatch_invoke.h"

#include <cstring>
#include <new>
#include <vector>

#include "component/com/com_ptr.h"
#include "component/com/error_info.h"
#include "component/com/output_writes.h"

namespace tarnix {

namespace {

// int and unsigned int travel as the 32-bit integers they are on this platform.
VARTYPE CoercionType(VARTYPE vt) {
  if (vt == VT_INT) return VT_I4;
  if (vt == VT_UINT) return VT_UI4;
  return vt;
}

bool SameStorage(VARTYPE held, VARTYPE declared) {
  return CoercionType(held) == CoercionType(declared);
}

// Where a variant keeps a value of type `vt` (a decimal fills the whole variant).
void* ValueStorage(VARIANT* v, VARTYPE vt = VT_EMPTY) {
  if ((vt & ~VT_BYREF) == VT_DECIMAL) return static_cast<void*>(&V_DECIMAL(v));
  return static_cast<void*>(&V_UI1(v));
}

// Follows VT_BYREF|VT_VARIANT wrappers to the variant they stand for; null when a wrapper
// points nowhere.
VARIANT* Unwrap(VARIANT* v) {
  for (int depth = 0; v != nullptr && V_VT(v) == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == 16) return nullptr;
    v = V_VARIANTREF(v);
  }
  return v;
}

// A parameter's declared type reduced to what the rewrite needs: the value type, with
// VT_ARRAY for safe arrays, and how many pointers lead to it.
struct ParamType {
  VARTYPE vt = VT_EMPTY;  // VT_EMPTY: a type that no automation argument can stand for
  int pointers = 0;
};

ParamType Describe(ITypeInfo* info, const TYPEDESC* td, int depth = 0) {
  ParamType type;
  while (td != nullptr && td->vt == VT_PTR) {
    ++type.pointers;
    td = td->lptdesc;
  }
  if (td == nullptr || depth > 8) return ParamType{};
  if (td->vt == VT_SAFEARRAY) {
    type.vt = VT_ARRAY;
    return type;
  }
  if (td->vt != VT_USERDEFINED) {
    type.vt = td->vt;
    return type;
  }
  ComPtr<ITypeInfo> ref;
  if (FAILED(info->GetRefTypeInfo(td->hreftype, ref.GetAddressOf()))) return ParamType{};
  TYPEATTR* attr = nullptr;
  if (SUCCEEDED(ref->GetTypeAttr(&attr))) {
    switch (attr->typekind) {
      case TKIND_ALIAS: {
        ParamType aliased = Describe(ref.Get(), &attr->tdescAlias, depth + 1);
        if (aliased.vt != VT_EMPTY) {
          type.vt = aliased.vt;
          type.pointers += aliased.pointers;
        }
        break;
      }
      case TKIND_ENUM:
        type.vt = VT_I4;
        break;
      case TKIND_INTERFACE:
      case TKIND_DISPATCH:
        // An interface is only ever met behind a pointer; that pointer is the value.
        if (type.pointers > 0) {
          type.vt = attr->typekind == TKIND_DISPATCH ? VT_DISPATCH : VT_UNKNOWN;
          --type.pointers;
        }
        break;
      default:
        break;
    }
    ref->ReleaseTypeAttr(attr);
  }
  return type;
}

// One parameter on its way to the table slot.
struct Slot {
  VARIANT pushed;             // what the slot receives: a value, or a pointer in byref
  VARTYPE pushedType = VT_EMPTY;
  VARIANT local;              // storage owned by the call: coerced copies, out values
  VARIANT* writeBack = nullptr;  // the caller's variable that takes `local` if the method wrote it
  VARIANT before;                // the bits of `local` as the method receives it
  bool retval = false;
  ParamType type;

  Slot() {
    VariantInit(&pushed);
    VariantInit(&local);
    VariantInit(&before);
  }
  ~Slot() { VariantClear(&local); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  void PushPointer(void* pointer) {
    pushedType = VT_BYREF | VT_UI1;
    V_BYREF(&pushed) = pointer;
  }
  void PushLocalValue() {
    pushed = local;  // a shallow copy: `local` keeps ownership
    pushedType = V_VT(&local);
  }
  // The method works on `local` (at `storage`); `variable` takes it afterwards if the
  // method wrote it.
  void PushLocalFor(VARIANT* variable, void* storage) {
    PushPointer(storage);
    writeBack = variable;
    before = local;  // bits only, to tell afterwards whether the method changed it
  }
  bool LocalChanged() const { return std::memcmp(&local, &before, sizeof(VARIANT)) != 0; }
};

// A variant of type `vt` holding zero (a null pointer for strings and objects).
void SetEmptyOf(VARIANT* v, VARTYPE vt) {
  std::memset(v, 0, sizeof(*v));
  if (vt != VT_DECIMAL) V_VT(v) = vt;
}

// Types whose value owns memory or a reference: a method that stores into an out-only
// parameter of such a type does not free what was there before.
bool OwnsValue(VARTYPE vt) {
  switch (vt & ~VT_BYREF) {
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_VARIANT:
    case VT_RECORD: return true;
    default: return (vt & VT_ARRAY) != 0;
  }
}

HRESULT PrepareArrayReference(Slot& slot, VARIANT* arg) {
  VARIANT* v = Unwrap(arg);
  if (v == nullptr || (V_VT(v) & VT_ARRAY) == 0) return DISP_E_TYPEMISMATCH;
  SAFEARRAY** caller = (V_VT(v) & VT_BYREF) != 0 ? V_ARRAYREF(v) : &V_ARRAY(v);
  if (caller == nullptr) return DISP_E_TYPEMISMATCH;
  slot.PushPointer(caller);
  return S_OK;
}

HRESULT PrepareArrayValue(Slot& slot, VARIANT* arg) {
  VARIANT* v = Unwrap(arg);
  if (v == nullptr || (V_VT(v) & VT_ARRAY) == 0) return DISP_E_TYPEMISMATCH;
  if ((V_VT(v) & VT_BYREF) != 0 && V_ARRAYREF(v) == nullptr) return DISP_E_TYPEMISMATCH;
  slot.PushPointer((V_VT(v) & VT_BYREF) != 0 ? *V_ARRAYREF(v) : V_ARRAY(v));
  return S_OK;
}

HRESULT FillLocal(Slot& slot, VARIANT* source, VARTYPE want, bool in) {
  if (!in) {
    SetEmptyOf(&slot.local, want);
    return S_OK;
  }
  return VariantChangeType(&slot.local, source, 0, want);
}

HRESULT PrepareReference(Slot& slot, VARIANT* arg, USHORT flags) {
  const bool out = (flags & PARAMFLAG_FOUT) != 0;
  const bool in = (flags & PARAMFLAG_FIN) != 0 || !out;
  const VARTYPE want = CoercionType(slot.type.vt);

  // Nothing the caller holds is changed here: the call may still be refused because of a
  // later argument, and a refused call changes nothing.
  if (want == VT_VARIANT) {  // VARIANT*: the caller's variant itself
    VARIANT* target = V_VT(arg) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(arg) : arg;
    if (target == nullptr) return DISP_E_TYPEMISMATCH;
    if (in) {
      slot.PushPointer(target);
    } else {  // an empty variant of the call's own, so that the old value is not leaked
      slot.PushLocalFor(target, &slot.local);
    }
    return S_OK;
  }

  if (V_VT(arg) == (VT_BYREF | VT_VARIANT)) {  // a script variable
    VARIANT* target = Unwrap(arg);
    if (target == nullptr) return DISP_E_TYPEMISMATCH;
    if (SameStorage(V_VT(target), want)) {
      if (!in && OwnsValue(want)) {
        // The method stores a new value without freeing the old one: it stores into a
        // value of the call's own, which replaces the variable's only if it was written.
        SetEmptyOf(&slot.local, want);
        slot.PushLocalFor(target, ValueStorage(&slot.local, want));
        return S_OK;
      }
      // A number: the method writes into the variable itself, or leaves it alone.
      slot.PushPointer(ValueStorage(target, want));
      return S_OK;
    }
    if ((V_VT(target) & VT_BYREF) != 0 && SameStorage(V_VT(target) & ~VT_BYREF, want) &&
        V_BYREF(target) != nullptr) {
      slot.PushPointer(V_BYREF(target));
      return S_OK;
    }
    HRESULT hr = FillLocal(slot, target, want, in);
    if (FAILED(hr)) return hr;
    if (out) {
      slot.PushLocalFor(target, ValueStorage(&slot.local, want));
    } else {
      slot.PushPointer(ValueStorage(&slot.local, want));
    }
    return S_OK;
  }

  if ((V_VT(arg) & VT_BYREF) != 0) {
    if (SameStorage(V_VT(arg) & ~VT_BYREF, want) && V_BYREF(arg) != nullptr) {
      slot.PushPointer(V_BYREF(arg));
      return S_OK;
    }
    // A reference to storage of another type cannot take the method's result.
    if (out) return DISP_E_TYPEMISMATCH;
  }

  // A value: the method works on a copy that the caller never sees again.
  HRESULT hr = FillLocal(slot, arg, want, in);
  if (FAILED(hr)) return hr;
  slot.PushPointer(ValueStorage(&slot.local, want));
  return S_OK;
}

HRESULT PrepareValue(Slot& slot, VARIANT* arg) {
  const VARTYPE want = CoercionType(slot.type.vt);
  VARIANT* v = Unwrap(arg);
  if (v == nullptr) return DISP_E_TYPEMISMATCH;

  if (want == VT_VARIANT) {
    // An array or an object is lent as it is (an array behind a reference as the array
    // itself): the method only reads an in-parameter, and a copy of a large table would
    // cost its whole size again. A scalar arrives as a value of its own.
    const VARTYPE held = V_VT(v) & ~VT_BYREF;
    if ((V_VT(v) & VT_ARRAY) != 0 || held == VT_DISPATCH || held == VT_UNKNOWN) {
      if ((V_VT(v) & VT_BYREF) != 0) {
        if (V_BYREF(v) == nullptr) return DISP_E_TYPEMISMATCH;
        V_VT(&slot.pushed) = held;
        if ((V_VT(v) & VT_ARRAY) != 0) {
          V_ARRAY(&slot.pushed) = *V_ARRAYREF(v);
        } else {
          V_UNKNOWN(&slot.pushed) = *V_UNKNOWNREF(v);
        }
      } else {
        slot.pushed = *v;
      }
      slot.pushedType = VT_VARIANT;
      return S_OK;
    }
    HRESULT hr = VariantCopyInd(&slot.local, v);
    if (FAILED(hr)) return hr;
    slot.pushed = slot.local;
    slot.pushedType = VT_VARIANT;
    return S_OK;
  }

  if (want == VT_UNKNOWN || want == VT_DISPATCH) {
    const VARTYPE held = V_VT(v) & ~VT_BYREF;
    if (held != VT_UNKNOWN && held != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IUnknown* object = nullptr;
    if ((V_VT(v) & VT_BYREF) != 0) {
      if (V_UNKNOWNREF(v) == nullptr) return DISP_E_TYPEMISMATCH;
      object = *V_UNKNOWNREF(v);
    } else {
      object = V_UNKNOWN(v);
    }
    if (want == VT_DISPATCH && held == VT_UNKNOWN && object != nullptr) {
      IDispatch* dispatch = nullptr;
      if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return DISP_E_TYPEMISMATCH;
      V_VT(&slot.local) = VT_DISPATCH;
      V_DISPATCH(&slot.local) = dispatch;  // released with `local` after the call
      object = dispatch;
    }
    // The caller keeps its object alive for the call; no reference of our own is needed.
    slot.pushedType = want;
    V_UNKNOWN(&slot.pushed) = object;
    return S_OK;
  }

  HRESULT hr = VariantChangeType(&slot.local, v, 0, want);
  if (FAILED(hr)) return hr;
  slot.PushLocalValue();
  return S_OK;
}

HRESULT PrepareReturnValue(Slot& slot) {
  slot.retval = true;
  if (slot.type.pointers == 2) {  // a pointer that the method sets; read behind it later
    V_VT(&slot.local) = VT_EMPTY;
    V_BYREF(&slot.local) = nullptr;
    slot.PushPointer(&V_BYREF(&slot.local));
    return S_OK;
  }
  const VARTYPE want = CoercionType(slot.type.vt);
  if (want == VT_VARIANT) {
    slot.PushPointer(&slot.local);
    return S_OK;
  }
  SetEmptyOf(&slot.local, want == VT_ARRAY ? VT_ARRAY | VT_VARIANT : want);
  slot.PushPointer(ValueStorage(&slot.local, want));
  return S_OK;
}

// An argument the caller left out: hosts pass VT_ERROR with DISP_E_PARAMNOTFOUND.
bool IsMissing(VARIANT* arg) {
  VARIANT* v = Unwrap(arg);
  return v != nullptr && V_VT(v) == VT_ERROR && V_ERROR(v) == DISP_E_PARAMNOTFOUND;
}

HRESULT Prepare(Slot& slot, VARIANT* arg, USHORT flags) {
  if (slot.type.vt == VT_EMPTY || slot.type.vt == VT_VOID) return DISP_E_TYPEMISMATCH;
  if ((flags & PARAMFLAG_FOPT) == 0 && IsMissing(arg)) return DISP_E_PARAMNOTOPTIONAL;
  if (slot.type.vt == VT_ARRAY) {
    if (slot.type.pointers == 0) return PrepareArrayValue(slot, arg);
    if (slot.type.pointers == 1) return PrepareArrayReference(slot, arg);
    return DISP_E_TYPEMISMATCH;
  }
  if (slot.type.pointers == 0) return PrepareValue(slot, arg);
  if (slot.type.pointers == 1) return PrepareReference(slot, arg, flags);
  return DISP_E_TYPEMISMATCH;
}

void TakeReturnValue(Slot& slot, VARIANT* result) {
  if (result == nullptr) return;
  VariantInit(result);
  if (slot.type.pointers == 2) {
    void* pointer = V_BYREF(&slot.local);
    const VARTYPE behind = CoercionType(slot.type.vt);
    if (pointer == nullptr || behind == VT_ARRAY) return;  // nothing to read: Empty
    VARIANT reference;
    V_VT(&reference) = VT_BYREF | behind;
    V_BYREF(&reference) = pointer;
    if (FAILED(VariantCopyInd(result, &reference))) VariantInit(result);
    return;
  }
  *result = slot.local;  // ownership passes to the caller
  VariantInit(&slot.local);
}

void FillException(ITypeInfo* info, HRESULT failure, EXCEPINFO* excepInfo) {
  // The method's own error object says best what went wrong.
  if (TakeErrorObject(failure, excepInfo)) return;
  std::memset(excepInfo, 0, sizeof(*excepInfo));
  excepInfo->scode = failure;
  BSTR source = nullptr;
  if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &source, nullptr, nullptr, nullptr)))
    excepInfo->bstrSource = source;
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(failure), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length > 0 && text != nullptr) {
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) --length;
    excepInfo->bstrDescription = SysAllocStringLen(text, length);
  }
  if (text != nullptr) LocalFree(text);
}

bool FlagsMatch(INVOKEKIND kind, WORD flags) {
  switch (kind) {
    case INVOKE_FUNC:
      return (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0;
    case INVOKE_PROPERTYGET:
      return (flags & DISPATCH_PROPERTYGET) != 0;
    case INVOKE_PROPERTYPUT:
      // A host that assigns an object (an array of a script) may ask for the reference
      // form; a property with only a value form takes it.
      return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    case INVOKE_PROPERTYPUTREF:
      return (flags & DISPATCH_PROPERTYPUTREF) != 0;
  }
  return false;
}

HRESULT FindFunction(ITypeInfo* info, DISPID id, WORD flags, FUNCDESC** found) {
  *found = nullptr;
  TYPEATTR* attr = nullptr;
  HRESULT hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  const UINT count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    if (func->memid == id && FlagsMatch(func->invkind, flags)) {
      *found = func;
      return S_OK;
    }
    info->ReleaseFuncDesc(func);
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CallFunction(void* instance, ITypeInfo* info, const FUNCDESC* func, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

// A property without parameters read with arguments, as scripts write fit.Coefficients(1):
// the property is read, and the array it gives is indexed by the arguments (first
// subscript first). A value that is not an array of as many dimensions gives
// DISP_E_BADPARAMCOUNT, a subscript that is not a number DISP_E_TYPEMISMATCH and one
// outside the bounds DISP_E_BADINDEX.
HRESULT ReadIndexed(void* instance, ITypeInfo* info, const FUNCDESC* func, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  std::vector<LONG> subscripts(params->cArgs);
  for (UINT k = 0; k < params->cArgs; ++k) {
    VARIANT* arg = Unwrap(&params->rgvarg[params->cArgs - 1 - k]);
    VARIANT number;
    VariantInit(&number);
    if (arg == nullptr || FAILED(VariantChangeType(&number, arg, 0, VT_I4))) {
      if (argErr != nullptr) *argErr = params->cArgs - 1 - k;
      return DISP_E_TYPEMISMATCH;
    }
    subscripts[k] = V_I4(&number);
  }
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT whole;
  VariantInit(&whole);
  HRESULT hr = CallFunction(instance, info, func, &none, &whole, excepInfo, argErr);
  if (FAILED(hr)) return hr;
  if ((V_VT(&whole) & VT_ARRAY) == 0 || (V_VT(&whole) & VT_BYREF) != 0 ||
      SafeArrayGetDim(V_ARRAY(&whole)) != params->cArgs) {
    VariantClear(&whole);
    return DISP_E_BADPARAMCOUNT;
  }
  const VARTYPE element = V_VT(&whole) & VT_TYPEMASK;
  VARIANT cell;
  VariantInit(&cell);
  void* storage = element == VT_VARIANT ? static_cast<void*>(&cell) : ValueStorage(&cell, element);
  hr = SafeArrayGetElement(V_ARRAY(&whole), subscripts.data(), storage);
  if (SUCCEEDED(hr) && element != VT_VARIANT) V_VT(&cell) = element;
  VariantClear(&whole);
  if (FAILED(hr)) return DISP_E_BADINDEX;
  if (result != nullptr) {
    *result = cell;
  } else {
    VariantClear(&cell);
  }
  return S_OK;
}

HRESULT CallFunction(void* instance, ITypeInfo* info, const FUNCDESC* func, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  const UINT count = static_cast<UINT>(func->cParams);
  const bool hasRetval =
      count > 0 && (func->lprgelemdescParam[count - 1].paramdesc.wParamFlags & PARAMFLAG_FRETVAL);
  const UINT expected = hasRetval ? count - 1 : count;
  if (func->invkind == INVOKE_PROPERTYGET && hasRetval && expected == 0 && params->cArgs > 0 &&
      params->cNamedArgs == 0 && params->rgvarg != nullptr)
    return ReadIndexed(instance, info, func, params, result, excepInfo, argErr);
  // The one named argument a property assignment carries names the value it assigns.
  const bool put = func->invkind == INVOKE_PROPERTYPUT || func->invkind == INVOKE_PROPERTYPUTREF;
  const bool namedValue = put && params->cNamedArgs == 1 && params->rgdispidNamedArgs != nullptr &&
                          params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
  if (params->cNamedArgs != 0 && !namedValue) return DISP_E_NONAMEDARGS;
  // Trailing optional parameters may be left out; they arrive as missing arguments.
  UINT required = expected;
  while (required > 0 &&
         (func->lprgelemdescParam[required - 1].paramdesc.wParamFlags & PARAMFLAG_FOPT) != 0)
    --required;
  if (params->cArgs > expected || params->cArgs < required) {
    // Too many: the first argument beyond the method's parameters is at fault. Too few:
    // the missing ones are not in rgvarg, so there is no position to name.
    if (params->cArgs > expected && argErr != nullptr) *argErr = params->cArgs - 1 - expected;
    return DISP_E_BADPARAMCOUNT;
  }
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  VARIANT missing;
  V_VT(&missing) = VT_ERROR;
  V_ERROR(&missing) = DISP_E_PARAMNOTFOUND;

  std::vector<Slot> slots(count);
  std::vector<VARTYPE> types(count);
  std::vector<VARIANTARG*> values(count);
  for (UINT i = 0; i < count; ++i) {
    const ELEMDESC& param = func->lprgelemdescParam[i];
    Slot& slot = slots[i];
    slot.type = Describe(info, &param.tdesc);
    HRESULT hr;
    if (i == expected) {
      hr = PrepareReturnValue(slot);
    } else {
      // rgvarg holds the arguments last first.
      const UINT position = i < params->cArgs ? params->cArgs - 1 - i : 0;
      hr = Prepare(slot, i < params->cArgs ? &params->rgvarg[position] : &missing,
                   param.paramdesc.wParamFlags);
      if (FAILED(hr)) {
        if (argErr != nullptr) *argErr = position;
        return hr;
      }
    }
    if (FAILED(hr)) return hr;
    types[i] = slot.pushedType;
    values[i] = &slot.pushed;
  }

  const VARTYPE returned = func->elemdescFunc.tdesc.vt;
  const VARTYPE callType = returned == VT_HRESULT ? static_cast<VARTYPE>(VT_ERROR) : returned;
  VARIANT outcome;
  VariantInit(&outcome);
  // Every argument is prepared; only now may the call change what the caller holds. An
  // error object left on the thread from before is not this call's.
  ClearErrorObject();
  HRESULT hr;
  {
    OutputWatch watch;
    for (Slot& slot : slots) {
      if (slot.writeBack != nullptr) watch.Watch(V_BYREF(&slot.pushed));
    }
    hr = DispCallFunc(instance, func->oVft, func->callconv, callType, count, types.data(),
                      values.data(), &outcome);
    if (FAILED(hr)) return hr;

    // What the method wrote through copies of the caller's variables goes back to them;
    // a copy it did not write leaves its variable as it was.
    for (Slot& slot : slots) {
      if (slot.writeBack == nullptr) continue;
      if (!watch.Written(V_BYREF(&slot.pushed)) && !slot.LocalChanged()) continue;
      VariantClear(slot.writeBack);
      *slot.writeBack = slot.local;
      VariantInit(&slot.local);
    }
  }

  if (returned != VT_HRESULT) {
    if (result != nullptr) *result = outcome;
    else VariantClear(&outcome);
    return S_OK;
  }
  const HRESULT methodResult = V_ERROR(&outcome);
  if (FAILED(methodResult)) {
    if (excepInfo == nullptr) return methodResult;
    FillException(info, methodResult, excepInfo);
    return DISP_E_EXCEPTION;
  }
  if (hasRetval) {
    TakeReturnValue(slots[expected], result);
  }
  return methodResult;
}

}  // namespace

HRESULT InvokeFromTypeInfo(void* instance, ITypeInfo* info, DISPID id, WORD flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                           UINT* argErr) {
  if (instance == nullptr || info == nullptr) return E_UNEXPECTED;
  if (params == nullptr) return E_INVALIDARG;
  if (result != nullptr) VariantInit(result);
  FUNCDESC* func = nullptr;
  HRESULT hr = FindFunction(info, id, flags, &func);
  if (FAILED(hr)) return hr;
  // The argument tables are the only allocations of the call; when memory runs out they
  // are all that is given back, since the method has not run yet.
  try {
    hr = CallFunction(instance, info, func, params, result, excepInfo, argErr);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  info->ReleaseFuncDesc(func);
  return hr;
}

}  // namespace tarnix
