// The object a page reaches as window.external: the channel through which
// the program's page script reports to the view. Its one method,
// RuriveReport(text), hands the text to the BrowserHost; every other name
// is unknown. It counts its own references: the engine holds it for as long
// as a document refers to it, which can outlive the view.
#pragma once

#include "BrowserHost.h"

namespace win32 {

class PageChannel final : public HostDispatch {
public:
    // The method's number, as GetIDsOfNames hands it out.
    static constexpr DISPID kReport = 1;

    // One reference, the caller's; once the view forgets it (ForgetHost),
    // every report goes nowhere.
    explicit PageChannel(BrowserHost& Host) : HostDispatch(Host, IID_IDispatch) {}

    // IDispatch: late bound by name, as a script calls it.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* Names, UINT Count, LCID, DISPID* Ids) override;
    STDMETHODIMP Invoke(DISPID Member, REFIID, LCID, WORD Flags, DISPPARAMS* Params, VARIANT* Result, EXCEPINFO*,
                        UINT* BadArgument) override;

private:
    ~PageChannel() override = default;
};

}  // namespace win32
