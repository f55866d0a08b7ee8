#include "component/com/raised_errors.h"

#include <new>

namespace tarnix {

HRESULT RaisedErrorCode() noexcept {
  try {
    throw;
  } catch (const FetchError& e) {
    return e.hr;
  } catch (const ConversionError& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace tarnix
