// IDispatch of CMatrix, served from the registered type library TARNIXLib 1.0.
#include "component/matrix_object.h"
#include "component/com/type_info_holder.h"

namespace tarnix {

namespace {

// One holder serves every CMatrix object, made on the first dispatch call that needs it. It keeps
// references to the two GUIDs, not copies, so they must live as long as it does.
TypeInfoHolder& MatrixTypeInfo() {
  static TypeInfoHolder holder(LIBID_TARNIXLib, IID_IMatrix, 1, 0);
  return holder;
}

}  // namespace

HRESULT CMatrix::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

HRESULT CMatrix::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  return MatrixTypeInfo().GetTypeInfo(iTInfo, lcid, ppTInfo);
}

HRESULT CMatrix::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) {
  // IDispatch reserves this parameter, and callers must pass IID_NULL.
  if (!InlineIsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return MatrixTypeInfo().GetIDsOfNames(rgszNames, cNames, lcid, rgDispId);
}

HRESULT CMatrix::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) {
  if (!InlineIsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  // The holder takes an untyped pointer, so the cast has to choose the IMatrix table here. CMatrix
  // has a second interface base, and the slots in the type information are valid only for IMatrix.
  return MatrixTypeInfo().Invoke(static_cast<IMatrix*>(this), dispIdMember, lcid, wFlags,
                                 pDispParams, pVarResult, pExcepInfo, puArgErr);
}

}  // namespace tarnix
