// COM objects of the backend's own, which the system and the control hold
// by reference. Only the backend includes it.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <initializer_list>

namespace win32 {

// An object that implements Interface (and IUnknown) and counts its own
// references: made with one, the maker's, and deleted with the last. The
// system may take and drop references on any thread.
template <class Interface>
class CountedObject : public Interface {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

protected:
    CountedObject() = default;
    virtual ~CountedObject() = default;
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

    // QueryInterface's answer: the object, counted once more, for IUnknown
    // and for each of Iids (the names Interface answers to); nothing else.
    HRESULT Provide(REFIID Iid, std::initializer_list<IID> Iids, void** Out)
    {
        if (!Out)
            return E_POINTER;
        bool known = Iid == IID_IUnknown;
        for (const IID& i : Iids)
            known = known || Iid == i;
        if (!known) {
            *Out = nullptr;
            return E_NOINTERFACE;
        }
        *Out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }

private:
    LONG refs_ = 1;
};

}  // namespace win32
