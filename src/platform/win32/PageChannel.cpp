// window.external for the program's page script.
#include "PageChannel.h"

namespace win32 {

// The method by its name, as the script spells it; no named arguments.
STDMETHODIMP PageChannel::GetIDsOfNames(REFIID, LPOLESTR* Names, UINT Count, LCID, DISPID* Ids)
{
    if (!Names || !Ids || Count == 0)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < Count; ++i) {
        Ids[i] = i == 0 && Names[0] && lstrcmpW(Names[0], L"RuriveReport") == 0 ? kReport : DISPID_UNKNOWN;
        if (Ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// RuriveReport(text): one argument, turned into text if the page passed
// anything else; the call returns nothing.
STDMETHODIMP PageChannel::Invoke(DISPID Member, REFIID, LCID, WORD Flags, DISPPARAMS* Params, VARIANT* Result,
                                 EXCEPINFO*, UINT* BadArgument)
{
    if (Member != kReport)
        return DISP_E_MEMBERNOTFOUND;
    if (!(Flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (!Params || Params->cArgs != 1)
        return DISP_E_BADPARAMCOUNT;
    if (Params->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, &Params->rgvarg[0], 0, VT_BSTR))) {
        if (BadArgument)
            *BadArgument = 0;
        return DISP_E_TYPEMISMATCH;
    }
    if (Result)
        VariantInit(Result);
    HRESULT hr = S_OK;
    // Nothing may be thrown back into the engine's script.
    try {
        if (BrowserHost* host = host_)
            host->PageMessage(Narrow(std::wstring_view(V_BSTR(&text), SysStringLen(V_BSTR(&text)))));
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    VariantClear(&text);
    return hr;
}

}  // namespace win32
