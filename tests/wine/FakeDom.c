/* The fake document tree of FakeDom.h. Objects live in a pool until
 * FakeDomReset; their counts are not kept. */
#define COBJMACROS
#include "FakeDom.h"

#include <stddef.h>
#include <string.h>

struct node {
    IHTMLDocument2 document;
    IHTMLElement element;
    IHTMLFrameBase2 frame;
    IHTMLWindow2 window;
    IHTMLInputElement input;
    IHTMLElement *active;     /* a document's */
    const WCHAR *tag, *type;  /* an element's */
    BOOL is_frame;
    IHTMLDocument2 *content;  /* a frame's; NULL: out of reach */
    IDispatch *script;        /* a scripted document's */
};

static struct node pool[32];
static int used;

static struct node *new_node(void)
{
    struct node *n = used < 32 ? &pool[used++] : NULL;
    if (n)
        memset(n, 0, sizeof *n);
    return n;
}

#define NODE_OF(p, member) ((struct node *)((char *)(p) - offsetof(struct node, member)))

static ULONG STDMETHODCALLTYPE add_ref(void *This)
{
    (void)This;
    return 2;
}

static ULONG STDMETHODCALLTYPE release(void *This)
{
    (void)This;
    return 1;
}

/* An element answers for the interfaces its kind has. */
static HRESULT element_query(struct node *n, REFIID iid, void **out)
{
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IHTMLElement))
        *out = &n->element;
    else if (n->is_frame && IsEqualIID(iid, &IID_IHTMLFrameBase2))
        *out = &n->frame;
    else if (!n->is_frame && n->type && IsEqualIID(iid, &IID_IHTMLInputElement))
        *out = &n->input;
    else {
        *out = NULL;
        return E_NOINTERFACE;
    }
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE document_query(IHTMLDocument2 *This, REFIID iid, void **out)
{
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IHTMLDocument) ||
        IsEqualIID(iid, &IID_IHTMLDocument2)) {
        *out = This;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static HRESULT STDMETHODCALLTYPE document_active(IHTMLDocument2 *This, IHTMLElement **out)
{
    *out = NODE_OF(This, document)->active;
    return *out ? S_OK : S_FALSE;
}

static HRESULT STDMETHODCALLTYPE element_query_element(IHTMLElement *This, REFIID iid, void **out)
{
    return element_query(NODE_OF(This, element), iid, out);
}

static HRESULT STDMETHODCALLTYPE element_tag(IHTMLElement *This, BSTR *out)
{
    *out = SysAllocString(NODE_OF(This, element)->tag);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE frame_query(IHTMLFrameBase2 *This, REFIID iid, void **out)
{
    return element_query(NODE_OF(This, frame), iid, out);
}

static HRESULT STDMETHODCALLTYPE frame_window(IHTMLFrameBase2 *This, IHTMLWindow2 **out)
{
    *out = &NODE_OF(This, frame)->window;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE window_query(IHTMLWindow2 *This, REFIID iid, void **out)
{
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IHTMLWindow2)) {
        *out = This;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

/* Another site's document is denied, as the engine denies it. */
static HRESULT STDMETHODCALLTYPE window_document(IHTMLWindow2 *This, IHTMLDocument2 **out)
{
    *out = NODE_OF(This, window)->content;
    return *out ? S_OK : E_ACCESSDENIED;
}

static HRESULT STDMETHODCALLTYPE input_query(IHTMLInputElement *This, REFIID iid, void **out)
{
    return element_query(NODE_OF(This, input), iid, out);
}

static HRESULT STDMETHODCALLTYPE input_type(IHTMLInputElement *This, BSTR *out)
{
    *out = SysAllocString(NODE_OF(This, input)->type);
    return S_OK;
}

static IHTMLDocument2Vtbl document_table = {
    .QueryInterface = document_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLDocument2 *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLDocument2 *))release,
    .get_activeElement = document_active,
};
/* The scripted document's one property, by name and by number. */
#define SCRIPT_ID 1

static HRESULT STDMETHODCALLTYPE scripted_names(IHTMLDocument2 *This, REFIID iid, LPOLESTR *names, UINT count,
                                                LCID lcid, DISPID *ids)
{
    UINT i;
    (void)This, (void)iid, (void)lcid;
    for (i = 0; i < count; i++)
        ids[i] = i == 0 && lstrcmpW(names[0], L"Script") == 0 ? SCRIPT_ID : DISPID_UNKNOWN;
    return ids[0] == SCRIPT_ID && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

static HRESULT STDMETHODCALLTYPE scripted_script(IHTMLDocument2 *This, IDispatch **out)
{
    *out = NODE_OF(This, document)->script;
    IDispatch_AddRef(*out);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE scripted_invoke(IHTMLDocument2 *This, DISPID id, REFIID iid, LCID lcid, WORD flags,
                                                 DISPPARAMS *params, VARIANT *result, EXCEPINFO *error, UINT *bad)
{
    (void)iid, (void)lcid, (void)params, (void)error, (void)bad;
    if (id != SCRIPT_ID || !(flags & DISPATCH_PROPERTYGET) || !result)
        return DISP_E_MEMBERNOTFOUND;
    V_VT(result) = VT_DISPATCH;
    return scripted_script(This, &V_DISPATCH(result));
}

static HRESULT STDMETHODCALLTYPE scripted_frames(IHTMLDocument2 *This, IHTMLFramesCollection2 **out)
{
    (void)This;
    *out = NULL;
    return E_NOTIMPL;
}

static IHTMLDocument2Vtbl scripted_table = {
    .QueryInterface = document_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLDocument2 *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLDocument2 *))release,
    .GetIDsOfNames = scripted_names,
    .Invoke = scripted_invoke,
    .get_Script = scripted_script,
    .get_frames = scripted_frames,
    .get_activeElement = document_active,
};
static IHTMLElementVtbl element_table = {
    .QueryInterface = element_query_element,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLElement *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLElement *))release,
    .get_tagName = element_tag,
};
static IHTMLFrameBase2Vtbl frame_table = {
    .QueryInterface = frame_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLFrameBase2 *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLFrameBase2 *))release,
    .get_contentWindow = frame_window,
};
static IHTMLWindow2Vtbl window_table = {
    .QueryInterface = window_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLWindow2 *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLWindow2 *))release,
    .get_document = window_document,
};
static IHTMLInputElementVtbl input_table = {
    .QueryInterface = input_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLInputElement *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLInputElement *))release,
    .get_type = input_type,
};

static struct node *new_element(const WCHAR *tag)
{
    struct node *n = new_node();
    if (!n)
        return NULL;
    n->element.lpVtbl = &element_table;
    n->frame.lpVtbl = &frame_table;
    n->window.lpVtbl = &window_table;
    n->input.lpVtbl = &input_table;
    n->tag = tag;
    return n;
}

IHTMLDocument2 *FakeDocument(IHTMLElement *Active)
{
    struct node *n = new_node();
    if (!n)
        return NULL;
    n->document.lpVtbl = &document_table;
    n->active = Active;
    return &n->document;
}

IHTMLElement *FakeElement(const WCHAR *Tag, const WCHAR *Type)
{
    struct node *n = new_element(Tag);
    if (!n)
        return NULL;
    n->type = Type;
    return &n->element;
}

IHTMLElement *FakeFrame(const WCHAR *Tag, IHTMLDocument2 *Content)
{
    struct node *n = new_element(Tag);
    if (!n)
        return NULL;
    n->is_frame = TRUE;
    n->content = Content;
    return &n->element;
}

IHTMLDocument2 *FakeScriptedDocument(IDispatch *Script)
{
    struct node *n = new_node();
    if (!n)
        return NULL;
    n->document.lpVtbl = &scripted_table;
    n->script = Script;
    return &n->document;
}

static HRESULT(STDMETHODCALLTYPE *control_document)(IWebBrowser2 *, IDispatch **);
static IDispatch *shown_document;

static HRESULT STDMETHODCALLTYPE showing_document(IWebBrowser2 *This, IDispatch **out)
{
    (void)This;
    if (!out)
        return E_POINTER;
    *out = shown_document;
    if (*out)
        IDispatch_AddRef(*out);
    return S_OK;
}

void FakeControlDocument(IWebBrowser2 *Control, IDispatch *Document)
{
    IWebBrowser2Vtbl *table = (IWebBrowser2Vtbl *)Control->lpVtbl;
    DWORD was;
    shown_document = Document;
    if (!VirtualProtect(&table->get_Document, sizeof table->get_Document, PAGE_READWRITE, &was))
        return;
    if (Document && !control_document) {
        control_document = table->get_Document;
        table->get_Document = showing_document;
    } else if (!Document && control_document) {
        table->get_Document = control_document;
        control_document = NULL;
    }
    VirtualProtect(&table->get_Document, sizeof table->get_Document, was, &was);
}

void FakeDomReset(void)
{
    used = 0;
}
